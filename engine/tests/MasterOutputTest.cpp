// What leaves the engine's master stage with the default mix: the default click stays under
// full scale by its own level, and whatever the notes add up to, the safety limiter keeps
// every sample at or under its ceiling (switched off, the same mix goes over).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PlaybackFixture.h"
#include "ScheduledEvents.h"
#include "TempDir.h"
#include "audio/instruments/SoundFontInstrumentProcessor.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

struct Output {
  float peak = 0.0f;
  MixStatistics stats;
};

// One second of the engine's default mix, as at start-up: the live-input channel and,
// unless `keys` is empty, a tab track on the embedded General MIDI bank's `program`
// playing `keys` at `velocity` from frame 1000. The metronome clicks when `click`.
Output render(bool click, int program, const std::vector<int>& keys, int velocity, bool limiter) {
  OfflineEngine e;
  e.client.outputLimiter.store(limiter);
  ScheduledEvents events;
  e.client.setBlockEventSource(&events);
  e.addLiveInput();
  if (!keys.empty()) {
    TempDir dir;
    auto* instrument = new SoundFontInstrumentProcessor;
    EXPECT_TRUE(instrument->prepare(48000.0, 512, 2, 2));
    EXPECT_TRUE(instrument->load(dir.file("sonivox.sf2#" + std::to_string(program))));
    const std::uint32_t id = e.addTabTrack(instrument);
    for (const int key : keys) {
      events.add(1000, id, 0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity));
    }
  }
  if (click) {
    MetronomeConfig config;
    config.enabled = true;
    e.metronome.configure(config);
  }
  e.transport.pushCommand(TransportCommand::play(0));
  std::vector<float> right;
  const std::vector<float> left = e.render(94, 512, &right);
  Output out;
  for (std::size_t i = 0; i < left.size(); ++i)
    out.peak = std::max({out.peak, std::fabs(left[i]), std::fabs(right[i])});
  out.stats = e.client.mixStatistics();
  return out;
}

}  // namespace

TEST(MasterOutput, TheDefaultMixStaysUnderFullScale) {
  std::vector<int> allKeys(128);
  for (int k = 0; k < 128; ++k) allKeys[static_cast<std::size_t>(k)] = k;
  struct Case {
    const char* what;
    bool click;
    int program;
    std::vector<int> keys;
    int velocity;
  };
  const Case cases[] = {
      {"the default click", true, 0, {}, 0},
      {"one lead note at velocity 100", false, 80, {69}, 100},
      {"all 128 keys of the lead at once, velocity 127", false, 80, allKeys, 127},
      {"a piano chord of 128 keys with the click", true, 0, allKeys, 127},
  };
  for (const Case& c : cases) {
    const Output out = render(c.click, c.program, c.keys, c.velocity, true);
    EXPECT_GT(out.peak, 0.1f) << c.what;
    EXPECT_LE(out.peak, OutputLimiter::kCeiling) << c.what;
    EXPECT_EQ(out.stats.outputPeakMax, out.peak) << c.what;
  }

  // The click is under full scale by its own level, the limiter does not touch it: 0.4 at
  // gain 1.0, times the calibration trim 2.0.
  const Output click = render(true, 0, {}, 0, true);
  EXPECT_FLOAT_EQ(click.peak, 0.8f);
  EXPECT_EQ(click.stats.limiterGainMin, 1.0f);

  // 128 keys go far over full scale before the limiter, which says how far it took them down.
  const Output unlimited = render(false, 80, allKeys, 127, false);
  const Output limited = render(false, 80, allKeys, 127, true);
  EXPECT_GT(unlimited.peak, 2.0f);
  EXPECT_EQ(unlimited.stats.limiterGainMin, 1.0f);
  EXPECT_LT(limited.stats.limiterGainMin, 0.5f);
  EXPECT_EQ(limited.stats.postMasterPeakMax, unlimited.peak);  // measured before the limiter
}
