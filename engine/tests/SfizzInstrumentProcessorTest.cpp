// The SFZ instrument processor over the real SFZ player and generated instruments:
// events at their offsets, articulation ids turned into keyswitches, counters,
// peaks and load facts.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/instruments/SfizzInstrumentProcessor.h"
#include "SfzFixture.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::measureFrequency;
using VELMOR::TEST::rmsOf;
using VELMOR::TEST::SineWav;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr std::uint8_t kNormal = 0;
constexpr std::uint8_t kPalmMute = 1;
constexpr std::uint8_t kHarmonic = 3;

MidiScheduleEvent event(std::int64_t at, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
                        std::uint8_t articulation = 0, std::uint8_t flags = 0) {
  MidiScheduleEvent e;
  e.samplePosition = at;
  e.status = status;
  e.data1 = d1;
  e.data2 = d2;
  e.articulation = articulation;
  e.flags = flags;
  return e;
}

// A guitar-like instrument: keyswitch 36 (normal) plays 440 Hz, 24 (palm mute) 300 Hz,
// 26 (harmonic, and only with controller 20 up) 600 Hz, each at key 69.
struct Guitar {
  VELMOR::TEST::TempDir dir;
  SfizzInstrumentProcessor processor;
  std::int64_t blockStart = 0;

  explicit Guitar(const std::string& artmap = "normal = 36\npalm_mute = 24\nharmonic_natural = cc:20:127, 26\n") {
    VELMOR::TEST::writeSineWav(dir.file("n.wav"), SineWav{440.0, 1.0});
    VELMOR::TEST::writeSineWav(dir.file("p.wav"), SineWav{300.0, 1.0});
    VELMOR::TEST::writeSineWav(dir.file("h.wav"), SineWav{600.0, 1.0});
    VELMOR::TEST::writeTextFile(dir.file("g.sfz"),
                                "<global> sw_lokey=24 sw_hikey=36 sw_default=36 pitch_keycenter=69 ampeg_release=0.01\n"
                                "<region> sw_last=36 sample=n.wav\n"
                                "<region> sw_last=24 sample=p.wav\n"
                                "<region> sw_last=26 locc20=64 sample=h.wav\n");
    if (!artmap.empty()) VELMOR::TEST::writeTextFile(dir.file("g.artmap"), artmap);
    EXPECT_TRUE(processor.prepare(kRate, kBlock, 2, 2));
    EXPECT_TRUE(processor.load(dir.file("g.sfz")));
  }

  // One block with the given events; returns channel 0.
  std::vector<float> block(std::vector<MidiScheduleEvent> events = {}) {
    std::vector<float> l(kBlock), r(kBlock);
    float* channels[2] = {l.data(), r.data()};
    processor.processEvents(MidiEventView{events.data(), static_cast<std::uint32_t>(events.size()), blockStart});
    processor.process(AudioBufferView(channels, 2, kBlock));
    blockStart += kBlock;
    return l;
  }

  // Plays key 69 with an articulation for 0.1 s and returns the frequency heard.
  double play(std::uint8_t articulation) {
    processor.reset();
    std::vector<float> out = block({event(blockStart, 0x90, 69, 100, articulation)});
    for (int i = 0; i < 8; ++i) {
      const auto more = block();
      out.insert(out.end(), more.begin(), more.end());
    }
    block({event(blockStart, 0x80, 69, 0)});
    return measureFrequency(out, 0, out.size(), kRate);
  }
};

TEST(SfizzInstrumentProcessor, ArticulationIdsSelectKeyswitchesOncePerChange) {
  Guitar g;
  EXPECT_EQ(g.processor.mappedArticulationCount(), 3u);
  struct Step {
    std::uint8_t articulation;
    double hz;
    std::uint8_t current;
    std::uint64_t switches;
  } steps[] = {
      {kNormal, 440.0, kNormal, 0},                                        // already normal: nothing sent
      {kPalmMute, 300.0, kPalmMute, 1}, {kPalmMute, 300.0, kPalmMute, 1},  // a second palm mute sends nothing
      {200, 440.0, kNormal, 2},                                            // ids past the table play as normal
      {5, 440.0, kNormal, 2},                                              // an unmapped articulation is normal too
      {kHarmonic, 600.0, kHarmonic, 3},                                    // controller 20 first, then keyswitch 26
      {kPalmMute, 300.0, kPalmMute, 4},
  };
  for (const Step& s : steps) {
    EXPECT_NEAR(g.play(s.articulation), s.hz, 1.0) << int(s.articulation);
    EXPECT_EQ(g.processor.currentArticulation(), s.current) << int(s.articulation);
    EXPECT_EQ(g.processor.articulationSwitchesFed(), s.switches) << int(s.articulation);
  }
  EXPECT_EQ(g.processor.noteOnsFed(), 7u);  // keyswitch notes are not counted
}

TEST(SfizzInstrumentProcessor, WithoutANormalLineTheLastArticulationStays) {
  Guitar g("palm_mute = 24\n");
  EXPECT_NEAR(g.play(kPalmMute), 300.0, 1.0);
  EXPECT_NEAR(g.play(kNormal), 300.0, 1.0);
  EXPECT_EQ(g.processor.currentArticulation(), kPalmMute);
  EXPECT_EQ(g.processor.articulationSwitchesFed(), 1u);

  Guitar none("");
  EXPECT_EQ(none.processor.mappedArticulationCount(), 0u);
  EXPECT_NEAR(none.play(kPalmMute), 440.0, 1.0);
  EXPECT_EQ(none.processor.articulationSwitchesFed(), 0u);
}

TEST(SfizzInstrumentProcessor, EventsByStatusOffsetAndFlags) {
  struct Case {
    const char* name;
    MidiScheduleEvent e;  // samplePosition relative to the block start
    std::uint64_t noteOns, ccs, bends;
    bool sounds;
    double hz;  // 0: not measured
  } cases[] = {
      {"note on", event(0, 0x90, 69, 100), 1, 0, 0, true, 440.0},
      {"note on, channel 5", event(0, 0x95, 69, 100), 1, 0, 0, true, 440.0},
      {"velocity 0 is a note off", event(0, 0x90, 69, 0, kPalmMute), 0, 0, 0, false, 0},
      {"skipped", event(0, 0x90, 69, 100, 0, 1), 0, 0, 0, false, 0},
      {"before the block", event(-1, 0x90, 69, 100), 0, 0, 0, false, 0},
      {"controller", event(0, 0xB0, 7, 100), 0, 1, 0, false, 0},
      {"program change", event(0, 0xC0, 5, 0), 0, 0, 0, false, 0},
      {"aftertouch", event(0, 0xD0, 90, 0), 0, 0, 0, false, 0},
      {"poly aftertouch", event(0, 0xA0, 69, 90), 0, 0, 0, false, 0},
      {"system", event(0, 0xF0, 69, 100), 0, 0, 0, false, 0},
      {"data byte", event(0, 0x45, 69, 100), 0, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    Guitar g;
    g.blockStart = 48000;
    MidiScheduleEvent e = c.e;
    e.samplePosition += g.blockStart;
    std::vector<float> out = g.block({e});
    for (int i = 0; i < 4; ++i) {
      const auto more = g.block();
      out.insert(out.end(), more.begin(), more.end());
    }
    EXPECT_EQ(g.processor.noteOnsFed(), c.noteOns) << c.name;
    EXPECT_EQ(g.processor.ccEventsFed(), c.ccs) << c.name;
    EXPECT_EQ(g.processor.pitchBendEventsFed(), c.bends) << c.name;
    EXPECT_EQ(rmsOf(out, 0, out.size()) > 0.0, c.sounds) << c.name;
    EXPECT_EQ(g.processor.currentArticulation(), kNormal) << c.name;
    if (c.hz > 0) {
      EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), c.hz, 1.0) << c.name;
    }
  }
}

TEST(SfizzInstrumentProcessor, PitchWheelBytesAndSampleOffsets) {
  struct Case {
    std::uint8_t lsb, msb;
    double hz;
  } bends[] = {{0, 64, 440.0}, {127, 127, 440.0 * std::exp2(2.0 / 12.0)}, {0, 0, 440.0 * std::exp2(-2.0 / 12.0)}};
  for (const Case& c : bends) {
    Guitar g;
    std::vector<float> out = g.block({event(0, 0xE0, c.lsb, c.msb), event(0, 0x90, 69, 100)});
    const auto more = g.block();
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_NEAR(measureFrequency(out, 0, out.size(), kRate), c.hz, c.hz * 0.004) << int(c.lsb) << "/" << int(c.msb);
    EXPECT_EQ(g.processor.pitchBendEventsFed(), 1u);
  }
  Guitar g;
  g.blockStart = 1000;
  const auto out = g.block({event(1000 + 300, 0x90, 69, 100)});
  EXPECT_EQ(VELMOR::TEST::firstSoundAt(out), 301u);  // the sine's first non-zero frame
  EXPECT_GT(g.processor.outputPeakCh0(), 0.2f);
  EXPECT_EQ(g.processor.outputPeakCh0(), g.processor.outputPeakCh1());
  EXPECT_EQ(g.processor.activeVoiceCount(), 1);
  g.processor.reset();
  EXPECT_EQ(g.processor.activeVoiceCount(), 0);
}

// A voice keeps the pitch step of the rate it began at: a prepare at another rate
// (engine.open on another device) releases it; the same rate keeps it sounding.
TEST(SfizzInstrumentProcessor, APrepareAtAnotherRateReleasesSoundingVoices) {
  struct Case {
    double rate;
    std::int32_t voices;
  };
  for (const Case c : {Case{kRate, 1}, Case{44100.0, 0}}) {
    SCOPED_TRACE(c.rate);
    Guitar g;
    g.block({event(0, 0x90, 69, 100)});
    ASSERT_EQ(g.processor.activeVoiceCount(), 1);
    EXPECT_TRUE(g.processor.prepare(c.rate, kBlock, 2, 2));
    EXPECT_EQ(g.processor.activeVoiceCount(), c.voices);
  }
}

TEST(SfizzInstrumentProcessor, OneChannelBuffersAndEmptyBlocks) {
  Guitar g;
  std::vector<float> mono(kBlock, 0.0f);
  float* channels[1] = {mono.data()};
  MidiScheduleEvent on = event(0, 0x90, 69, 127);
  g.processor.processEvents(MidiEventView{&on, 1, 0});
  g.processor.process(AudioBufferView(channels, 1, kBlock));
  EXPECT_GT(g.processor.outputPeakCh0(), 0.4f);
  EXPECT_EQ(g.processor.outputPeakCh0(), g.processor.outputPeakCh1());
  const float peak = g.processor.outputPeakCh0();
  g.processor.process(AudioBufferView(channels, 1, 0));
  g.processor.processEvents(MidiEventView{nullptr, 0, 0});
  EXPECT_EQ(g.processor.outputPeakCh0(), peak);
}

TEST(SfizzInstrumentProcessor, PrepareRefusesWhatItCannotRender) {
  struct Case {
    double rate;
    std::int32_t block, inputs, outputs;
    bool accepted;
  } cases[] = {{48000, 64, 2, 2, true},         {48000, 64, 0, 2, true}, {0, 64, 2, 2, false},    {-1, 64, 2, 2, false},
               {std::nan(""), 64, 2, 2, false}, {48000, 0, 2, 2, false}, {48000, 64, 2, 0, false}};
  for (const Case& c : cases) {
    SfizzInstrumentProcessor p;
    EXPECT_EQ(p.prepare(c.rate, c.block, c.inputs, c.outputs), c.accepted) << c.rate << " " << c.block;
  }
}

TEST(SfizzInstrumentProcessor, LoadFactsAndAFailedReload) {
  Guitar g;
  EXPECT_EQ(g.processor.statusJson(), ",\"regions\":3,\"preloadedSamples\":3,\"unknownOpcodes\":0");
  EXPECT_EQ(g.processor.firstUnknownOpcode(), "");
  EXPECT_EQ(g.processor.path(), g.dir.file("g.sfz"));
  EXPECT_NEAR(g.play(kPalmMute), 300.0, 1.0);

  VELMOR::TEST::writeTextFile(g.dir.file("u.sfz"), "<region> sample=n.wav cutoff=300 fil_type=lpf_2p cutoff=200\n");
  EXPECT_TRUE(g.processor.load(g.dir.file("u.sfz")));
  EXPECT_EQ(g.processor.statusJson(), ",\"regions\":1,\"preloadedSamples\":1,\"unknownOpcodes\":2");
  EXPECT_EQ(g.processor.firstUnknownOpcode(), "cutoff");
  EXPECT_EQ(g.processor.currentArticulation(), kNormal);
  EXPECT_EQ(g.processor.mappedArticulationCount(), 0u);

  EXPECT_TRUE(g.processor.load(g.dir.file("g.sfz")));
  EXPECT_FALSE(g.processor.load(g.dir.file("missing.sfz")));
  EXPECT_FALSE(g.processor.isLoaded());
  EXPECT_EQ(g.processor.path(), "");
  EXPECT_EQ(g.processor.mappedArticulationCount(), 0u);
  EXPECT_EQ(g.processor.statusJson(), ",\"regions\":0,\"preloadedSamples\":0,\"unknownOpcodes\":0");
  EXPECT_EQ(g.processor.noteOnsFed(), 1u);  // counters survive loads
  EXPECT_EQ(g.processor.articulationSwitchesFed(), 1u);
  std::vector<float> l(kBlock, 0.25f), r(kBlock, 0.25f);
  float* channels[2] = {l.data(), r.data()};
  g.processor.process(AudioBufferView(channels, 2, kBlock));  // unloaded: leaves the buffer alone
  EXPECT_EQ(l[0], 0.25f);

  SfizzInstrumentProcessor fresh;  // load without prepare keeps the engine defaults
  EXPECT_TRUE(fresh.load(g.dir.file("g.sfz")));
  EXPECT_EQ(fresh.activeVoiceCount(), 0);
}

}  // namespace
