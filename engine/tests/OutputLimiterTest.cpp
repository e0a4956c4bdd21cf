// The safety limiter on the master output: nothing over the ceiling leaves, whatever comes
// in; under the ceiling the samples pass bit for bit, also once the gain has recovered
// from a loud passage.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "audio/OutputLimiter.h"

using namespace AUDIO_PROCESSING;

namespace {

struct Stereo {
  std::vector<float> left, right;
};

// A 441 Hz sine on the left and 551 Hz on the right, at `level` over [from, to) seconds.
void addSines(Stereo& s, double from, double to, float level) {
  for (auto i = static_cast<std::size_t>(from * 48000); i < static_cast<std::size_t>(to * 48000); ++i) {
    s.left[i] += level * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * i / 48000.0));
    s.right[i] += level * static_cast<float>(std::sin(2.0 * M_PI * 551.0 * i / 48000.0));
  }
}

// The signal through a limiter at 48 kHz in blocks of `frames`; the gain after each block.
std::vector<float> limit(OutputLimiter& limiter, Stereo& s, std::int32_t frames) {
  limiter.setSampleRate(48000.0);
  std::vector<float> gains;
  for (std::size_t at = 0; at < s.left.size(); at += static_cast<std::size_t>(frames)) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(frames, s.left.size() - at));
    float* channels[] = {s.left.data() + at, s.right.data() + at};
    limiter.process(AudioBufferView(channels, 2, n));
    gains.push_back(limiter.gain());
  }
  return gains;
}

}  // namespace

TEST(OutputLimiter, QuietPassesBitExactBeforeAndAfterALoudPassage) {
  const std::size_t total = 3 * 48000;
  Stereo in{std::vector<float>(total), std::vector<float>(total)};
  addSines(in, 0.0, 3.0, 0.5f);
  addSines(in, 1.0, 1.5, 2.5f);                            // 3.0 at its crests: 10 dB over
  in.left[static_cast<std::size_t>(1.7 * 48000)] = 40.0f;  // one lone spike after it
  Stereo out = in;
  OutputLimiter limiter;
  const std::vector<float> gains = limit(limiter, out, 512);

  float loudPeak = 0.0f;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < total; ++i) {
    loudPeak = std::max({loudPeak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    const bool quietBefore = i < 48000;
    const bool recovered = i >= static_cast<std::size_t>(2.2 * 48000);  // 0.5 s after the spike
    if ((quietBefore || recovered) && (out.left[i] != in.left[i] || out.right[i] != in.right[i])) ++differing;
  }
  EXPECT_LE(loudPeak, OutputLimiter::kCeiling);
  EXPECT_EQ(differing, 0u) << "samples changed while the signal stayed under the ceiling";
  EXPECT_EQ(limiter.gain(), 1.0f);

  // The loud passage is turned down, not clipped: the two sides keep their ratio, sample
  // by sample, and the crests stay near the ceiling.
  for (std::size_t i = 48000 + 2000; i < 72000; i += 997) {
    if (std::fabs(in.right[i]) > 0.1f) {
      EXPECT_NEAR(out.left[i] / out.right[i], in.left[i] / in.right[i], 1e-4f) << i;
    }
  }
  float crest = 0.0f;
  for (std::size_t i = 70000; i < 72000; ++i) crest = std::max(crest, std::fabs(out.left[i]));
  EXPECT_GT(crest, 0.9f * OutputLimiter::kCeiling);

  // The spike's own frame is taken down to the ceiling at once, on both sides; then the
  // gain recovers: still well down 20 ms later, back to unity within 400 ms.
  const auto spike = static_cast<std::size_t>(1.7 * 48000);
  EXPECT_FLOAT_EQ(out.left[spike], OutputLimiter::kCeiling);
  EXPECT_NEAR(out.right[spike], in.right[spike] * OutputLimiter::kCeiling / 40.0f, 1e-6f);
  const std::size_t spikeBlock = spike / 512;
  EXPECT_LT(gains[spikeBlock + 2], 0.5f);
  EXPECT_GT(gains[spikeBlock + 2], gains[spikeBlock]);
  EXPECT_EQ(gains[spikeBlock + 38], 1.0f);
}

TEST(OutputLimiter, NothingOverTheCeilingWhateverComesIn) {
  struct Case {
    const char* what;
    std::int32_t blockFrames;
    float level;
  };
  const Case cases[] = {{"+40 dB noise, 64-frame blocks", 64, 100.0f},
                        {"+6 dB noise, one 4096-frame block at a time", 4096, 2.0f},
                        {"a hair over the ceiling, 1-frame blocks", 1, 0.99f}};
  for (const Case& c : cases) {
    const std::size_t total = 48000;
    Stereo s{std::vector<float>(total), std::vector<float>(total)};
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < total; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float u = static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
      s.left[i] = c.level * u;
      s.right[i] = (i % 3 == 0) ? -c.level : c.level * u * 0.5f;
    }
    OutputLimiter limiter;
    limit(limiter, s, c.blockFrames);
    float peak = 0.0f;
    for (std::size_t i = 0; i < total; ++i) peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
    EXPECT_LE(peak, OutputLimiter::kCeiling) << c.what;
    EXPECT_GT(peak, 0.9f * OutputLimiter::kCeiling) << c.what;
  }
}

TEST(OutputLimiter, TinyAndOddInputPassesUntouched) {
  // Denormal, zero and negative-zero samples under the ceiling are left as they are, and a
  // NaN (never produced by the mix, which silences it) neither trips nor poisons the gain.
  std::vector<float> left = {1e-40f, -1e-45f, 0.0f, -0.0f, 0.5f, NAN, 0.25f};
  std::vector<float> right = left;
  const std::vector<float> before = left;
  float* channels[] = {left.data(), right.data()};
  OutputLimiter limiter;
  limiter.setSampleRate(44100.0);
  limiter.process(AudioBufferView(channels, 2, static_cast<std::int32_t>(left.size())));
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::isnan(before[i])) continue;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(before[i])) << i;
  }
  EXPECT_EQ(limiter.gain(), 1.0f);
}
