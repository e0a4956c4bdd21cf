// The synthesizer's levels against the SoundFont 2 format's rules, with every expected figure
// worked out from the format's formulas: the default modulators from velocity, volume and
// expression to the attenuation (negative concave over 960 cB), initial attenuation at 0.4
// of its centibels, releases that fall 100 dB over their time and end at -100 dB, every drum
// key of the test bank at four velocities, gains that move smoothly within a block, and the
// 4-point interpolation's images against those of linear interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/instruments/soundfont/SoundFontSynth.h"
#include "SoundFontReference.h"
#include "SoundFontTestBank.h"
#include "SpectrumPeak.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 64;
constexpr double kDcValue = 16000.0 / 32767.0;  // what the engine reads the DC sample as

int tc(double seconds) { return static_cast<int>(std::lround(1200.0 * std::log2(seconds))); }

// A looped constant sample: the output is the gain itself, sample by sample.
int addDc(TestBank& b) {
  const auto start = static_cast<std::uint32_t>(b.samples.size());
  for (int i = 0; i < 4410; ++i) b.samples.push_back(16000);
  for (int i = 0; i < 46; ++i) b.samples.push_back(0);
  TestSampleHeader h;
  h.name = "dc";
  h.start = h.loopStart = start;
  h.end = h.loopEnd = start + 4410;
  h.rate = kRate;
  h.root = 60;
  b.headers.push_back(h);
  return static_cast<int>(b.headers.size()) - 1;
}

std::unique_ptr<SoundFontSynth> synthOf(const TestBank& b) {
  const std::vector<std::uint8_t> bytes = b.bytes();
  MemoryBankStream stream(bytes.data(), bytes.size());
  std::string error;
  auto synth = SoundFontSynth::loadBank(stream, error);
  EXPECT_TRUE(synth) << error;
  if (synth) {
    synth->setOutput(kRate, 0.0f);
    synth->setVoiceCount(32);
  }
  return synth;
}

struct Stereo {
  std::vector<float> left, right;
};

void renderInto(SoundFontSynth& synth, int frames, Stereo& out) {
  std::vector<float> buffer(2 * kBlock);
  for (int done = 0; done < frames; done += kBlock) {
    synth.render(buffer.data(), kBlock);
    out.left.insert(out.left.end(), buffer.begin(), buffer.begin() + kBlock);
    out.right.insert(out.right.end(), buffer.begin() + kBlock, buffer.end());
  }
}

Stereo render(SoundFontSynth& synth, int frames) {
  Stereo out;
  renderInto(synth, frames, out);
  return out;
}

// Left^2 + right^2 summed over frames [from, to).
double energy(const Stereo& s, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < std::min(to, s.left.size()); ++i) {
    e += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
  }
  return e;
}

double db(double energyRatio) { return energyRatio > 0.0 ? 10.0 * std::log10(energyRatio) : -400.0; }

// The DC sample's level, as decibels of full scale (equal-power pan: left^2 + right^2).
double dcLevelDb(const Stereo& s, std::size_t at) {
  const double l = s.left[at], r = s.right[at];
  return db((l * l + r * r) / (kDcValue * kDcValue));
}

// The concave curve of the default modulators: attenuation of a 7-bit source value.
double concaveCb(int x) { return x >= 127 ? 0.0 : x <= 0 ? 960.0 : std::min(960.0, -400.0 * std::log10(x / 127.0)); }

}  // namespace

TEST(SoundFontLevels, VelocityAttenuationAndControllersFollowTheDefaultModulators) {
  TestBank b;
  const int dc = addDc(b);
  // Instrument i has initial attenuation kCb[i]; preset 4 adds 500 cB of its own to 500.
  const int kCb[] = {0, 100, 600, 1440, 500};
  for (int i = 0; i < 5; ++i) {
    b.instruments.push_back({"i" + std::to_string(i), {{amount(54, 1), amount(48, kCb[i]), sampleId(dc)}}});
    Zone preset = {instrument(i)};
    if (i == 4) preset.insert(preset.begin(), amount(48, 500));
    b.presets.push_back({"p" + std::to_string(i), static_cast<std::uint16_t>(i), 0, {preset}});
  }
  struct Case {
    int preset;
    int velocity;
    int volume;      // CC 7
    int expression;  // CC 11
    double generatorCb;
  };
  const Case cases[] = {
      // A velocity ramp: -40 x log10(v / 127) dB.
      {0, 127, 127, 127, 0},
      {0, 112, 127, 127, 0},
      {0, 100, 127, 127, 0},
      {0, 80, 127, 127, 0},
      {0, 64, 127, 127, 0},
      {0, 48, 127, 127, 0},
      {0, 32, 127, 127, 0},
      {0, 16, 127, 127, 0},
      {0, 1, 127, 127, 0},
      // Initial attenuation at 0.4 of its centibels, preset and instrument zones added.
      {1, 127, 127, 127, 100},
      {2, 127, 127, 127, 600},
      {3, 127, 127, 127, 1440},
      {4, 127, 127, 127, 1000},
      {2, 64, 127, 127, 600},
      // Volume and expression on the same concave curve.
      {0, 127, 100, 127, 0},
      {0, 127, 64, 127, 0},
      {0, 127, 127, 64, 0},
      {0, 100, 90, 70, 0},
      {2, 80, 100, 110, 600},
      // The sum stops at 1440 cB: silent.
      {3, 1, 1, 1, 1440},
      {0, 127, 0, 127, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("preset " + std::to_string(c.preset) + " velocity " + std::to_string(c.velocity) + " CC7 " +
                 std::to_string(c.volume) + " CC11 " + std::to_string(c.expression));
    auto synth = synthOf(b);
    ASSERT_TRUE(synth);
    synth->setPresetIndex(0, c.preset);
    synth->channelControl(0, 7, c.volume);
    synth->channelControl(0, 11, c.expression);
    synth->channelNoteOn(0, 60, static_cast<float>(c.velocity) / 127.0f);
    const Stereo out = render(*synth, 8 * kBlock);
    const double cb =
        std::min(1440.0, 0.4 * c.generatorCb + concaveCb(c.velocity) + concaveCb(c.volume) + concaveCb(c.expression));
    const double expected = -cb / 10.0;
    if (expected <= -100.0) {
      EXPECT_LT(dcLevelDb(out, out.left.size() - 1), -100.0);
    } else {
      EXPECT_NEAR(dcLevelDb(out, out.left.size() - 1), expected, 0.05);
    }
  }
}

// A release falls 100 dB over its time from full level; from a lower level it reaches
// -100 dB (and the voice ends) as much sooner as the level was below full.
TEST(SoundFontLevels, AReleaseReachesMinus100DbInItsTime) {
  struct Case {
    int sustainCb;
    double release;
  };
  const Case cases[] = {{0, 0.5}, {200, 0.5}, {0, 2.0}, {600, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("sustain " + std::to_string(c.sustainCb) + " cB, release " + std::to_string(c.release) + " s");
    TestBank b;
    const int dc = addDc(b);
    b.instruments.push_back(
        {"i",
         {{amount(54, 1), amount(36, tc(0.01)), amount(37, c.sustainCb), amount(38, tc(c.release)), sampleId(dc)}}});
    b.presets.push_back({"p", 0, 0, {{instrument(0)}}});
    auto synth = synthOf(b);
    ASSERT_TRUE(synth);
    synth->channelNoteOn(0, 60, 1.0f);
    Stereo out = render(*synth, 100 * kBlock);  // well into the sustain
    const std::size_t off = out.left.size();
    EXPECT_NEAR(dcLevelDb(out, off - 1), -c.sustainCb / 10.0, 0.05);
    synth->channelNoteOff(0, 60);
    const double sustainDb = -c.sustainCb / 10.0;
    const double ends = c.release * (100.0 + sustainDb) / 100.0 * kRate;  // frames to -100 dB
    renderInto(*synth, static_cast<int>(ends) + 4 * kBlock, out);
    for (double part : {0.25, 0.5, 0.75}) {
      const auto at = off + static_cast<std::size_t>(part * ends);
      EXPECT_NEAR(dcLevelDb(out, at), sustainDb - part * (100.0 + sustainDb), 0.5) << part << " of the release";
    }
    EXPECT_EQ(synth->activeVoiceCount(), 0);
    const auto lastSound = static_cast<std::size_t>(
        std::find_if(out.left.rbegin(), out.left.rend(), [](float x) { return x != 0.0f; }).base() - out.left.begin());
    EXPECT_GT(lastSound, off + static_cast<std::size_t>(ends) - 2 * kBlock);
    EXPECT_LE(lastSound, off + static_cast<std::size_t>(ends) + 2 * kBlock);
  }
}

// The gain follows the envelope and the controllers sample by sample: a block boundary is
// no step.
TEST(SoundFontLevels, GainMovesSmoothlyWithinABlock) {
  TestBank b;
  const int dc = addDc(b);
  b.instruments.push_back({"held", {{amount(54, 1), sampleId(dc)}}});
  b.instruments.push_back({"decaying", {{amount(54, 1), amount(36, tc(0.5)), amount(37, 1000), sampleId(dc)}}});
  b.presets.push_back({"held", 0, 0, {{instrument(0)}}});
  b.presets.push_back({"decaying", 1, 0, {{instrument(1)}}});

  // Volume from 127 to 64 between two blocks: one block's straight line from level to level.
  auto synth = synthOf(b);
  ASSERT_TRUE(synth);
  synth->channelNoteOn(0, 60, 1.0f);
  Stereo out = render(*synth, 4 * kBlock);
  const std::size_t change = out.left.size();
  synth->channelControl(0, 7, 64);
  renderInto(*synth, 4 * kBlock, out);
  const double before = out.left[change - 1];
  const double after = out.left.back();
  EXPECT_NEAR(db(after * after / (before * before)), -concaveCb(64) / 10.0, 0.05);
  const double most = std::fabs(after - before) / kBlock;
  for (std::size_t i = change; i < out.left.size(); ++i) {
    ASSERT_LE(std::fabs(out.left[i] - out.left[i - 1]), most * 1.05 + 1e-7) << "frame " << i - change;
  }

  // A decay falls by the same small ratio frame after frame, across block boundaries too.
  synth = synthOf(b);
  ASSERT_TRUE(synth);
  synth->setPresetIndex(0, 1);
  synth->channelNoteOn(0, 60, 1.0f);
  out = render(*synth, static_cast<int>(0.4 * kRate));
  const double perFrame = std::exp(-std::log(1e5) / (0.5 * kRate));  // 100 dB over 0.5 s
  for (std::size_t i = 2 * kBlock; i < out.left.size(); ++i) {
    const double ratio = out.left[i] / out.left[i - 1];
    ASSERT_NEAR(ratio, perFrame, 2e-5) << "frame " << i;
  }
}

namespace {

// Power per bin of a Hann-windowed radix-2 FFT of x[from, from + count).
std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count) {
  const std::vector<std::complex<double>> bins = VELMOR::TEST::hannSpectrum(x, from, count);
  std::vector<double> power(count / 2);
  for (std::size_t k = 0; k < count / 2; ++k) power[k] = std::norm(bins[k]);
  return power;
}

// The power above 11 kHz against the power of the tone (its bins within 300 Hz), in dB.
double imagesAbove11kHz(const std::vector<float>& x, double tone) {
  constexpr std::size_t kCount = 16384;
  const std::vector<double> power = powerSpectrum(x, x.size() - kCount, kCount);
  double high = 0.0, toneEnergy = 0.0;
  for (std::size_t k = 1; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * kRate / kCount;
    if (std::fabs(f - tone) <= 300.0) {
      toneEnergy += power[k];
    } else if (f >= 11000.0) {
      high += power[k];
    }
  }
  return db(high / toneEnergy);
}

}  // namespace

// A sine sample played at another pitch: the images that interpolation adds above 11 kHz
// stay at least 12 dB below what linear interpolation of the same sample gives.
TEST(SoundFontLevels, InterpolationImagesAbove11kHzStayWellBelowLinearOnes) {
  struct Case {
    double frequency;
    int key;
  };
  const Case cases[] = {{2000.0, 69}, {2000.0, 76}, {3000.0, 64}, {1500.0, 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz at key " + std::to_string(c.key));
    TestBank b;
    const int sine = b.addSine(c.frequency, 44100, 69, 44100);
    b.instruments.push_back({"sine", {{amount(54, 1), sampleId(sine)}}});
    b.presets.push_back({"p", 0, 0, {{instrument(0)}}});
    auto synth = synthOf(b);
    ASSERT_TRUE(synth);
    synth->channelNoteOn(0, c.key, 1.0f);
    const Stereo out = render(*synth, 32768);

    // The same sample, loop and step, interpolated linearly.
    const TestSampleHeader& h = b.headers[static_cast<std::size_t>(sine)];
    const double step = 44100.0 / kRate * std::exp2((c.key - 69) / 12.0);
    const double loopLength = h.loopEnd - h.loopStart;
    std::vector<float> linear(out.left.size());
    double p = 0.0;
    for (float& y : linear) {
      const auto i = static_cast<std::size_t>(p);
      const double t = p - static_cast<double>(i);
      const double a = b.samples[h.start + i] / 32767.0;
      const double next = b.samples[h.start + (i + 1 < h.loopEnd - h.start ? i + 1 : 0)] / 32767.0;
      y = static_cast<float>(a + t * (next - a));
      p += step;
      if (p >= loopLength) p -= loopLength;
    }
    const double tone = c.frequency * std::exp2((c.key - 69) / 12.0);
    const double ours = imagesAbove11kHz(out.left, tone);
    const double linearImages = imagesAbove11kHz(linear, tone);
    EXPECT_LT(ours, linearImages - 12.0) << "ours " << ours << " dB, linear " << linearImages << " dB";
  }
}

// Every drum key of the test bank at four velocities, held for 0.3 s: its energy within
// 1.5 dB of the format's figure for the same zones (sample, pitch, envelope, attenuation,
// velocity).
TEST(SoundFontLevels, EveryDrumKeyOfTheTestBankAtFourVelocitiesMatchesTheFormat) {
  const std::string path = std::string(VELMOR_SOURCE_DIR) + "/../shared/testdata/default.sf2";
  const ReferenceBank reference(path);
  if (!reference.error.empty()) GTEST_SKIP() << reference.error;
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  FileBankStream stream(file);
  std::string error;
  auto synth = SoundFontSynth::loadBank(stream, error);
  std::fclose(file);
  ASSERT_TRUE(synth) << error;
  synth->setOutput(kRate, 0.0f);
  synth->setVoiceCount(64);
  ASSERT_TRUE(synth->selectPresetNumber(0, 0, true));
  constexpr int kHeld = static_cast<int>(0.3 * kRate);
  int keys = 0;
  for (int key = 0; key < 128; ++key) {
    bool plain = true;
    for (int velocity : {127, 96, 64, 32}) {
      const std::vector<ReferenceZone> zones = reference.zones(128, 0, key, velocity);
      if (zones.empty()) {
        plain = false;
        break;
      }
      // A filtered or LFO-modulated zone is not worked out here.
      if (std::any_of(zones.begin(), zones.end(), [](const ReferenceZone& z) { return z.usesFilterOrModulation(); })) {
        plain = false;
        break;
      }
      synth->channelNoteOn(0, key, static_cast<float>(velocity) / 127.0f);
      const Stereo out = render(*synth, kHeld);
      synth->channelSoundsOff(0);
      render(*synth, 16 * kBlock);  // past the quick end's 10 ms
      ASSERT_EQ(synth->activeVoiceCount(), 0);
      const double expected = reference.heldNoteEnergy(zones, key, velocity, kHeld, kRate);
      EXPECT_NEAR(db(energy(out, 0, kHeld) / expected), 0.0, 1.5) << "key " << key << " velocity " << velocity;
    }
    keys += plain ? 1 : 0;
  }
  EXPECT_GE(keys, 55);  // the kit's keys 27 to 87, but for the filtered one
}
