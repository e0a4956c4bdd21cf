// The SFZ player against small generated instruments: which region plays, at which
// pitch, when, for how long, and what the loader reports.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "SfzFixture.h"
#include "TempDir.h"
#include "sfz/SfzLimits.h"
#include "sfz/SfzPlayer.h"

using namespace VELMOR::SFZ;
using VELMOR::TEST::measureFrequency;
using VELMOR::TEST::rmsOf;
using VELMOR::TEST::SineWav;
using VELMOR::TEST::TempDir;

namespace {

constexpr int kRate = 48000;
// Callbacks in render() run at block starts, so event times in these tests are multiples of 256
// frames, about 5.3 ms, unless a delay is given.
constexpr int kBlock = 256;

// A folder with sine samples a440.wav (440 Hz), b300.wav (300 Hz) and a looped
// short one, and a player at 48 kHz.
struct Instrument {
  // Declared before the player, so the folder is destroyed after it.
  TempDir dir;
  SfzPlayer player;

  Instrument() {
    VELMOR::TEST::writeSineWav(dir.file("a440.wav"), SineWav{440.0, 1.0});
    VELMOR::TEST::writeSineWav(dir.file("b300.wav"), SineWav{300.0, 1.0});
    // 0.1 s of 500 Hz, looped over whole periods (96 frames each).
    VELMOR::TEST::writeSineWav(dir.file("loop500.wav"), SineWav{500.0, 0.1, kRate, 1, 0.5, 960, 960 + 96 * 20 - 1});
    player.setSampleRate(kRate);
    player.setSamplesPerBlock(kBlock);
  }

  // Returns void because the ASSERT macros can only be used in functions that do.
  void load(const std::string& sfz) {
    VELMOR::TEST::writeTextFile(dir.file("i.sfz"), sfz);
    ASSERT_TRUE(player.loadSfzFile(dir.file("i.sfz"))) << player.lastError();
  }

  // Renders `frames` frames in blocks; `at(frame)` may queue events for the block starting there.
  std::vector<float> render(int frames, const std::function<void(int)>& at = nullptr) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (int pos = 0; pos < frames; pos += kBlock) {
      if (at) at(pos);
      player.renderBlock(left.data() + pos, right.data() + pos, std::min(kBlock, frames - pos));
    }
    return left;
  }
};

// Covers the edges of the ranges: velocity 63 still picks the 440 Hz region, and keys 59 and 91
// lie one outside the group. The last region's key=40 also replaces the group's key centre of 69,
// so only transpose and tune shift it: 1200 - 100 = 1100 cents, about 831 Hz.
TEST(SfzPlayer, KeyAndVelocitySelectTheRegionAndKeyCenterSetsThePitch) {
  Instrument in;
  in.load(
      "<group> lokey=60 hikey=90 pitch_keycenter=69\n"
      "<region> sample=a440.wav lovel=1 hivel=63\n"
      "<region> sample=b300.wav lovel=64 hivel=127\n"
      "<region> sample=a440.wav key=40 transpose=12 tune=-100\n");
  struct Case {
    int key, velocity;
    double hz;  // 0: silence
  } cases[] = {
      {69, 40, 440.0},
      {69, 100, 300.0},
      {81, 40, 880.0},
      {57 + 12, 63, 440.0},
      {40, 100, 440.0 * std::exp2(11.0 / 12.0)},
      {59, 100, 0.0},
      {91, 100, 0.0},
  };
  for (const Case& c : cases) {
    // The previous case never releases its note, and its one second sample would still be
    // sounding.
    in.player.allSoundOff();
    const auto out = in.render(kRate / 4, [&](int pos) {
      if (pos == 0) in.player.noteOn(0, c.key, c.velocity);
    });
    const double hz = measureFrequency(out, 2000, out.size(), kRate);
    if (c.hz == 0.0)
      EXPECT_EQ(rmsOf(out, 0, out.size()), 0.0) << "key " << c.key;
    else
      EXPECT_NEAR(hz, c.hz, c.hz * 0.003) << "key " << c.key << " velocity " << c.velocity;
  }
  EXPECT_EQ(in.player.regionCount(), 3);
  EXPECT_EQ(in.player.preloadedSampleCount(), 2u);
}

// The cases depend on their order, since the chosen switch survives allSoundOff: the third sends
// no switch and still gets 300 Hz from the second. Key 26 is in the switch range but no region
// asks for it, so the note is silent.
TEST(SfzPlayer, KeyswitchesSelectRegionsAndPlayNothingThemselves) {
  Instrument in;
  in.load(
      "<global> sw_lokey=24 sw_hikey=26 sw_default=24 lokey=60 hikey=80 pitch_keycenter=69\n"
      "<region> sw_last=24 sample=a440.wav\n"
      "<region> sw_last=25 sample=b300.wav\n");
  EXPECT_EQ(in.player.currentSwitch(), 24);
  struct Case {
    int switchKey;  // -1: none sent
    double hz;
  } cases[] = {{-1, 440.0}, {25, 300.0}, {-1, 300.0}, {24, 440.0}, {26, 0.0}};
  for (const Case& c : cases) {
    in.player.allSoundOff();
    const auto out = in.render(kRate / 8, [&](int pos) {
      if (pos != 0) return;
      if (c.switchKey >= 0) {
        in.player.noteOn(0, c.switchKey, 127);
        in.player.noteOff(0, c.switchKey, 0);
      }
      in.player.noteOn(0, 69, 100);
    });
    if (c.hz == 0.0)
      EXPECT_EQ(rmsOf(out, 0, out.size()), 0.0) << "switch " << c.switchKey;
    else
      EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), c.hz, 1.5) << "switch " << c.switchKey;
  }
  // A keyswitch alone is silent.
  in.player.allSoundOff();
  const auto out = in.render(kRate / 8, [&](int pos) {
    if (pos == 0) in.player.noteOn(0, 25, 127);
  });
  EXPECT_EQ(rmsOf(out, 0, out.size()), 0.0);
  EXPECT_EQ(in.player.activeVoices(), 0);
}

TEST(SfzPlayer, EventsStartAtTheirFrameInsideTheBlock) {
  Instrument in;
  in.load("<region> sample=a440.wav ampeg_attack=0\n");
  // The note comes in the second block, so a delay of 100 expects 256 + 100 + 1 = 357. A delay of
  // 255 expects 512, the size of the buffer: its one rendered frame is the zero at the start of
  // the sine, so no sound may be found.
  for (const int delay : {0, 1, 100, kBlock - 1}) {
    in.player.allSoundOff();
    const auto out = in.render(kBlock * 2, [&](int pos) {
      if (pos == kBlock) in.player.noteOn(delay, 69, 127);
    });
    // The sine starts at zero, so its first non-zero frame is the one after the start.
    EXPECT_EQ(VELMOR::TEST::firstSoundAt(out), static_cast<std::size_t>(kBlock + delay + 1)) << delay;
  }
}

// The sample has 4800 frames, so whatever sounds at half a second must come from a loop. The
// note-off falls at frame 28672 and the 0.05 s release is over by 31072, well before the check for
// silence that starts at 38400.
TEST(SfzPlayer, LoopModesDecideHowLongAShortSampleSounds) {
  Instrument in;
  struct Case {
    const char* opcodes;
    bool soundsAtHalfSecond;  // note held for 0.6 s; the sample is 0.1 s long
    bool soundsAfterRelease;  // 0.2 s after the note-off at 0.6 s
  } cases[] = {
      {"", true, false},  // the file's own loop
      {"loop_mode=no_loop", false, false},
      {"loop_mode=one_shot", false, false},
      {"loop_mode=loop_continuous loop_start=0 loop_end=959", true, false},
      {"loop_mode=loop_sustain", true, false},
  };
  for (const Case& c : cases) {
    in.load(std::string("<region> sample=loop500.wav ampeg_release=0.05 ") + c.opcodes + "\n");
    const auto out = in.render(kRate, [&](int pos) {
      if (pos == 0) in.player.noteOn(0, 60, 127);
      if (pos == kBlock * 112) in.player.noteOff(0, 60, 0);  // 0.597 s
    });
    const double atHalf = rmsOf(out, kRate / 2 - 960, kRate / 2);
    EXPECT_EQ(atHalf > 0.1, c.soundsAtHalfSecond) << c.opcodes << " rms " << atHalf;
    // The first 4000 frames lie inside the sample, so the pitch can be measured without a loop
    // too.
    EXPECT_NEAR(measureFrequency(out, 0, 4000, kRate), 500.0, 2.0) << c.opcodes;
    EXPECT_EQ(rmsOf(out, kRate * 8 / 10, kRate) > 0.0, c.soundsAfterRelease) << c.opcodes;
    EXPECT_EQ(in.player.activeVoices(), 0) << c.opcodes;
  }
}

TEST(SfzPlayer, ReleaseFadesOverAmpegReleaseAndFreesTheVoice) {
  Instrument in;
  in.load("<region> sample=a440.wav ampeg_release=0.1 ampeg_sustain=50\n");
  const int off = kBlock * 20;
  const auto out = in.render(kRate / 2, [&](int pos) {
    if (pos == 0) in.player.noteOn(0, 69, 127);
    if (pos == off) in.player.noteOff(0, 69, 0);
  });
  const double held = rmsOf(out, off - 960, off);
  EXPECT_NEAR(held, 0.5 * 0.5 / std::sqrt(2.0), 0.01);  // sustain 50 % of a 0.5 sine
  // The window is centred 2400 frames after the note-off, halfway through the 4800 frame release.
  // Half the held level there means the fade is linear in amplitude.
  const double halfway = rmsOf(out, off + 2400 - 240, off + 2400 + 240);
  EXPECT_NEAR(halfway / held, 0.5, 0.05);
  EXPECT_EQ(rmsOf(out, off + 4800 + 10, out.size()), 0.0);
  EXPECT_EQ(in.player.activeVoices(), 0);
}

// The note-off carries velocity 0, below lovel=100, so the release region can only sound if the
// player kept the 110 of the note-on. The one-shot stops after frame 4799, which leaves a silent
// gap up to the note-off at frame 10240.
TEST(SfzPlayer, ReleaseTriggerPlaysAtNoteOffWithTheNoteOnVelocity) {
  Instrument in;
  in.load(
      "<region> sample=a440.wav loop_mode=one_shot lovel=1 hivel=127 end=4799\n"
      "<region> sample=b300.wav trigger=release pitch_keycenter=69 lovel=100 hivel=127\n");
  const auto out = in.render(kRate / 2, [&](int pos) {
    if (pos == 0) in.player.noteOn(0, 69, 110);
    if (pos == kBlock * 40) in.player.noteOff(0, 69, 0);
  });
  EXPECT_EQ(rmsOf(out, 6000, kBlock * 40), 0.0);  // the one-shot ended at 0.1 s
  EXPECT_NEAR(measureFrequency(out, kBlock * 40, out.size(), kRate), 300.0, 1.0);
}

// Bend ranges are in cents: full up is 200, full down -1200, and wheel -4096 is half of that, -600
// cents or a factor of 1 / sqrt(2).
TEST(SfzPlayer, PitchWheelBendsByBendRangeAndSustainPedalHoldsNotes) {
  Instrument in;
  in.load("<region> sample=a440.wav pitch_keycenter=69 bend_up=200 bend_down=-1200 ampeg_release=0.01\n");
  struct Case {
    int wheel;
    double hz;
  } cases[] = {{0, 440.0}, {8191, 440.0 * std::exp2(2.0 / 12.0)}, {-8192, 220.0}, {-4096, 440.0 / std::sqrt(2.0)}};
  for (const Case& c : cases) {
    in.player.allSoundOff();
    const auto out = in.render(kRate / 8, [&](int pos) {
      if (pos == 0) in.player.pitchWheel(0, c.wheel), in.player.noteOn(0, 69, 100);
    });
    EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), c.hz, c.hz * 0.003) << c.wheel;
  }
  in.player.allSoundOff();
  // The wheel keeps its last value, so it has to be centred before the pedal part.
  in.player.pitchWheel(0, 0);
  const auto out = in.render(kRate / 2, [&](int pos) {
    if (pos == 0) in.player.cc(0, 64, 127), in.player.noteOn(0, 69, 100);
    if (pos == kBlock * 10) in.player.noteOff(0, 69, 0);
    if (pos == kBlock * 60) in.player.cc(0, 64, 0);
  });
  // The note-off came at frame 2560, so sound up to 15360 is owed to the pedal. Lifting it there
  // starts a 480 frame release, over before frame 16384.
  EXPECT_GT(rmsOf(out, kBlock * 50, kBlock * 60), 0.1);
  EXPECT_EQ(rmsOf(out, kBlock * 64, out.size()), 0.0);
}

// The turn is kept across allSoundOff, so the fourth note wraps to the first region and the fifth
// to the second.
TEST(SfzPlayer, RoundRobinsTakeTurnsAndRandomRangesPickOneRegion) {
  Instrument in;
  VELMOR::TEST::writeSineWav(in.dir.file("c600.wav"), SineWav{600.0, 1.0});
  in.load(
      "<group> key=69 seq_length=3\n"
      "<region> sample=a440.wav seq_position=1\n"
      "<region> sample=b300.wav seq_position=2\n"
      "<region> sample=c600.wav seq_position=3\n"
      "<group> key=50 pitch_keycenter=50\n"
      "<region> sample=a440.wav hirand=0.5\n"
      "<region> sample=b300.wav lorand=0.5\n");
  for (const double hz : {440.0, 300.0, 600.0, 440.0, 300.0}) {
    in.player.allSoundOff();
    const auto out = in.render(kRate / 16, [&](int pos) {
      if (pos == 0) in.player.noteOn(0, 69, 100);
    });
    EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), hz, 1.5);
    EXPECT_EQ(in.player.activeVoices(), 1);
  }
  int low = 0;
  for (int n = 0; n < 100; ++n) {
    in.player.allSoundOff();
    const auto out = in.render(kRate / 32, [&](int pos) {
      if (pos == 0) in.player.noteOn(0, 50, 100);
    });
    ASSERT_EQ(in.player.activeVoices(), 1) << n;
    low += measureFrequency(out, 0, out.size(), kRate) < 370.0 ? 1 : 0;
  }
  // About 50 of 100 are expected with a standard deviation of 5, so the bounds lie six deviations
  // away and a fair random source practically never fails.
  EXPECT_GT(low, 20);
  EXPECT_LT(low, 80);
}

TEST(SfzPlayer, ControllerRangesAndOffByChooseAndCutRegions) {
  Instrument in;
  in.load(
      "<control> set_cc1=100\n"
      "<region> sample=a440.wav pitch_keycenter=69 hicc1=63 group=1\n"
      "<region> sample=b300.wav pitch_keycenter=69 locc1=64 group=2 off_by=1\n");
  auto out = in.render(kRate / 8, [&](int pos) {
    if (pos == 0) in.player.noteOn(0, 69, 100);
  });
  EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), 300.0, 1.0);
  // Controller 1 down: the 440 Hz region, whose group cuts the sounding 300 Hz one.
  out = in.render(kRate / 4, [&](int pos) {
    if (pos == 0) in.player.cc(0, 1, 10), in.player.noteOn(0, 70, 100);
  });
  // Measuring starts 50 ms in, to leave the cut voice time to fade. Key 70 is one semitone over
  // the centre, about 466 Hz.
  EXPECT_NEAR(measureFrequency(out, 2400, out.size(), kRate), 440.0 * std::exp2(1.0 / 12.0), 1.5);
  EXPECT_EQ(in.player.activeVoices(), 1);
}

TEST(SfzPlayer, VoicesAreStolenAtTheLimitAndTheOutputStaysFinite) {
  Instrument in;
  in.load("<region> sample=loop500.wav volume=-60 tune=1e9\n");  // a tune beyond range is clamped
  const auto out = in.render(kBlock * 4, [&](int pos) {
    if (pos != 0) return;
    // All notes fall in the first block, and the file's own loop keeps voices from running out, so
    // stealing has to hold the count at kMaxVoices.
    for (int i = 0; i < kMaxVoices + 50; ++i) in.player.noteOn(i % kBlock, i % 128, 100);
  });
  EXPECT_EQ(in.player.activeVoices(), kMaxVoices);
  for (const float v : out) ASSERT_TRUE(std::isfinite(v));
  // Controller 120 is MIDI All Sound Off. It waits in the event queue, so a block must be rendered
  // before the voices are gone.
  in.player.cc(0, 120, 0);
  in.render(kBlock);
  EXPECT_EQ(in.player.activeVoices(), 0);
}

TEST(SfzPlayer, EventsBeyondTheQueueAreDroppedAndCountedAndLaterOnesStillPlay) {
  Instrument in;
  in.load("<region> sample=a440.wav pitch_keycenter=69\n");
  // Even an unchanged controller value takes a slot, so 100 of these are dropped and the note
  // makes 101. Rendering a block empties the queue, which is why the later note plays.
  for (std::size_t i = 0; i < kEventQueueCapacity + 100; ++i) in.player.cc(0, 1, 0);
  in.player.noteOn(0, 69, 100);  // no room left: dropped
  auto out = in.render(kBlock);
  EXPECT_EQ(in.player.droppedEvents(), 101u);
  EXPECT_EQ(rmsOf(out, 0, out.size()), 0.0);
  out = in.render(kRate / 8, [&](int pos) {
    if (pos == 0) in.player.noteOn(0, 69, 100);
  });
  EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), 440.0, 1.0);
}

TEST(SfzPlayer, AMonoDestinationGetsTheAverageOfBothSides) {
  Instrument in;
  in.load("<region> sample=a440.wav pan=100\n");
  in.player.noteOn(0, 69, 127);
  std::vector<float> mono(kBlock * 8);
  // Passing one buffer for both sides is what asks for mono. The call covers 2048 frames, eight
  // times the set block size, and the expected RMS works out at 0.25.
  in.player.renderBlock(mono.data(), mono.data(), static_cast<int>(mono.size()));
  // Hard right: the left side is silent, so the mono output is half of the right side (sqrt 2 x 0.5).
  EXPECT_NEAR(rmsOf(mono, 0, mono.size()), 0.5 * std::sqrt(2.0) * 0.5 / std::sqrt(2.0), 0.01);
}

// Names keep the order of first use, so fil_type and cutoff in the last region add nothing. An
// unknown header is listed in its brackets, and the opcodes under it, v000 and v127, are left out.
TEST(SfzPlayer, UnknownOpcodesAndHeadersAreListedOnceInOrder) {
  Instrument in;
  in.load(
      "#define $KEY 69\n"
      "<control> default_path=./ label_cc1=Mod\n"
      "<global> amp_velcurve_127=1 // a comment\n"
      "/* a block\n comment */ <region> sample=a440.wav key=$KEY fil_type=lpf_2p cutoff=500\n"
      "<curve> v000=0 v127=1\n"
      "<region> sample=a440.wav key=70 cutoff=600 fil_type=hpf_1p\n");
  const std::vector<std::string> expected = {"label_cc1", "amp_velcurve_127", "fil_type", "cutoff", "<curve>"};
  EXPECT_EQ(in.player.unknownOpcodes(), expected);
  EXPECT_EQ(in.player.regionCount(), 2);
}

// A definition's value runs to the end of its line, blank included, and is still known inside the
// included file. Including a file twice in a row is no loop, and both regions share one sample.
// The backslash in the path is read as a folder separator.
TEST(SfzPlayer, IncludesDefinesAndSamplePathsWithSpacesAndBackslashes) {
  Instrument in;
  std::filesystem::create_directories(in.dir.file("sub dir"));
  VELMOR::TEST::writeSineWav(in.dir.file("sub dir/my a.wav"), SineWav{440.0, 0.5});
  VELMOR::TEST::writeTextFile(in.dir.file("regions.sfz"), "<region> sample=$DIR\\my a.wav key=69\n");
  in.load("#define $DIR sub dir\n#include \"regions.sfz\"\n#include \"regions.sfz\"\n");
  EXPECT_EQ(in.player.regionCount(), 2);
  EXPECT_EQ(in.player.preloadedSampleCount(), 1u);
  const auto out = in.render(kRate / 8, [&](int pos) {
    if (pos == 0) in.player.noteOn(0, 69, 100);
  });
  EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), 440.0, 1.0);
}

}  // namespace
