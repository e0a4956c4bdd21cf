// The SoundFont instrument processor: spec selectors, the embedded General MIDI
// bank as the stand-in for a missing or damaged sonivox.sf2, the block contract,
// and a scale played through the engine's audio callback, checked by pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "audio/instruments/SoundFontInstrumentProcessor.h"
#include "PlaybackFixture.h"
#include "ScheduledEvents.h"
#include "SignalMeasure.h"
#include "SoundFontTestBank.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One looped sine instrument on every key, as program 0 and program 7.
std::vector<std::uint8_t> sineBank() {
  TestBank b;
  const int sine = b.addSine(440.0, 44100, 69, 44100);
  b.instruments.push_back({"sine", {{amount(54, 1), amount(38, -3986), sampleId(sine)}}});
  b.presets.push_back({"Sine", 0, 0, {{instrument(0)}}});
  b.presets.push_back({"Sine seven", 7, 0, {{instrument(0)}}});
  return b.bytes();
}

MidiScheduleEvent event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  MidiScheduleEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

const SoundFontPreset& selected(const SoundFontInstrumentProcessor& p) {
  return p.synth()->preset(p.synth()->channel(0)->presetIndex);
}

}  // namespace

TEST(SoundFontInstrumentProcessor, SpecSelectors) {
  struct Case {
    const char* spec;
    const char* file;
    int program;
    bool drums;
  };
  const Case cases[] = {
      {"gm/a.sf2#25", "gm/a.sf2", 25, false}, {"a.sf2#drums", "a.sf2", 0, true},   {"a.sf2", "a.sf2", -1, false},
      {"a.sf2#", "a.sf2", -1, false},         {"a.sf2#128", "a.sf2", -1, false},   {"a.sf2#-3", "a.sf2", -1, false},
      {"a.sf2#abc", "a.sf2", -1, false},      {"a.sf2#25x", "a.sf2", -1, false},   {"a.sf2# +7", "a.sf2", 7, false},
      {"a.sf2#Drums", "a.sf2", -1, false},    {"dir#1/a.sf2#3", "dir", -1, false},
  };
  for (const Case& c : cases) {
    const InstrumentSpecParts parts = splitInstrumentSpec(c.spec);
    EXPECT_EQ(parts.file, c.file) << c.spec;
    EXPECT_EQ(parts.program, c.program) << c.spec;
    EXPECT_EQ(parts.drums, c.drums) << c.spec;
  }
}

TEST(SoundFontInstrumentProcessor, TheEmbeddedBankStandsInForAMissingOrDamagedSonivox) {
  TempDir dir;
  writeFile(dir.file("sonivox.sf2"), {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'x'});
  struct Case {
    std::string spec;
    bool loads;
    const char* status;
    int bank, preset;
  };
  const Case cases[] = {
      {dir.file("gm/sonivox.sf2#0"), true, R"(,"presets":132,"program":0,"drums":false,"embedded":true)", 0, 0},
      {dir.file("gm/SoniVox.SF2#drums"), true, R"(,"presets":132,"program":0,"drums":true,"embedded":true)", 128, 0},
      {dir.file("sonivox.sf2#25"), true, R"(,"presets":132,"program":25,"drums":false,"embedded":true)", 0, 25},
      {dir.file("gm/sonivox.sf2#abc"), true, R"(,"presets":132,"program":-1,"drums":false,"embedded":true)", 0, 0},
      {dir.file("gm/other.sf2#0"), false, "", 0, 0},
      {dir.file("gm#x/sonivox.sf2"), false, "", 0, 0},  // split at the first "#": the file part is "gm"
  };
  for (const Case& c : cases) {
    SoundFontInstrumentProcessor p;
    ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
    EXPECT_EQ(p.load(c.spec), c.loads) << c.spec;
    EXPECT_EQ(p.isLoaded(), c.loads) << c.spec;
    if (!c.loads) {
      EXPECT_EQ(p.path(), "") << c.spec;
      EXPECT_EQ(p.statusJson(), R"(,"presets":0,"program":-1,"drums":false,"embedded":false)") << c.spec;
      continue;
    }
    EXPECT_EQ(p.statusJson(), c.status) << c.spec;
    EXPECT_EQ(p.path(), splitInstrumentSpec(c.spec).file) << c.spec;
    EXPECT_EQ(selected(p).bank, c.bank) << c.spec;
    EXPECT_EQ(selected(p).preset, c.preset) << c.spec;
    EXPECT_EQ(p.synth()->voiceCount(), 128) << c.spec;
  }
}

TEST(SoundFontInstrumentProcessor, AFailedLoadKeepsTheBankItHad) {
  TempDir dir;
  writeFile(dir.file("sine.sf2"), sineBank());
  SoundFontInstrumentProcessor p;
  ASSERT_TRUE(p.load(dir.file("sine.sf2#7")));
  EXPECT_EQ(p.statusJson(), R"(,"presets":2,"program":7,"drums":false,"embedded":false)");
  EXPECT_EQ(selected(p).name, "Sine seven");
  EXPECT_FALSE(p.load(dir.file("missing.sf2#1")));
  EXPECT_EQ(p.path(), dir.file("sine.sf2"));
  EXPECT_EQ(p.program(), 7);
  EXPECT_TRUE(p.isLoaded());
}

TEST(SoundFontInstrumentProcessor, PrepareAndBlockContract) {
  SoundFontInstrumentProcessor p;
  EXPECT_FALSE(p.prepare(48000.0, 64, 2, 0));
  EXPECT_FALSE(p.prepare(48000.0, 0, 2, 2));
  EXPECT_FALSE(p.prepare(0.0, 64, 2, 2));
  EXPECT_TRUE(p.prepare(48000.0, 64, 0, 2));
  TempDir dir;
  writeFile(dir.file("sine.sf2"), sineBank());
  ASSERT_TRUE(p.load(dir.file("sine.sf2")));

  const MidiScheduleEvent on = event(0x93, 69, 100);  // any MIDI channel plays on the one synthesizer channel
  p.processEvents(MidiEventView{&on, 1, 0});
  p.processEvents(MidiEventView{nullptr, 0, 0});
  std::vector<float> mono(64);
  float* one[] = {mono.data()};
  p.process(AudioBufferView(one, 1, 64));
  EXPECT_GT(p.outputPeakCh0(), 0.0f);
  EXPECT_EQ(p.outputPeakCh1(), p.outputPeakCh0());  // a one-channel buffer reports channel 0 twice

  const float peak = p.outputPeakCh0();
  std::vector<float> left(65, 7.0f), right(65, 7.0f);
  float* two[] = {left.data(), right.data()};
  p.process(AudioBufferView(two, 2, 65));  // one frame longer than prepared: nothing written
  EXPECT_EQ(left[0], 7.0f);
  EXPECT_EQ(p.outputPeakCh0(), peak);
  p.process(AudioBufferView(two, 2, 0));
  EXPECT_EQ(p.outputPeakCh0(), peak);
  // A block refused for its length still takes its events: the note-off is not lost.
  const MidiScheduleEvent off = event(0x80, 69, 0);
  p.processEvents(MidiEventView{&off, 1, 0});
  p.process(AudioBufferView(two, 2, 65));
  EXPECT_FALSE(p.synth()->voice(0).ampEnv.beforeRelease());

  p.reset();
  for (int i = 0; i < 10; ++i) p.process(AudioBufferView(two, 2, 64));
  EXPECT_EQ(p.activeVoiceCount(), 0);  // a reset fades within 10 ms
}

TEST(SoundFontInstrumentProcessor, EventsOfOneBlockAndWhatTheyCount) {
  TempDir dir;
  writeFile(dir.file("sine.sf2"), sineBank());
  SoundFontInstrumentProcessor p;
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(dir.file("sine.sf2")));
  MidiScheduleEvent skipped = event(0x90, 50, 100);
  skipped.flags = 1;
  const MidiScheduleEvent block[] = {
      event(0x90, 60, 100), event(0x90, 60, 90), event(0x80, 60, 0), event(0xC0, 5, 0), event(0xD0, 40, 0),
      event(0xA0, 60, 40),  event(0xB0, 7, 100), event(0xE0, 0, 64), skipped,
  };
  p.processEvents(MidiEventView{block, 9, 0});
  EXPECT_EQ(p.noteOnsFed(), 2u);
  EXPECT_EQ(p.ccEventsFed(), 1u);
  EXPECT_EQ(p.pitchBendEventsFed(), 1u);
  std::vector<float> left(64), right(64);
  float* out[] = {left.data(), right.data()};
  p.process(AudioBufferView(out, 2, 64));
  EXPECT_EQ(p.activeVoiceCount(), 2);
  // Both note-ons started at frame 0; the note-off there released only the first.
  EXPECT_FALSE(p.synth()->voice(0).ampEnv.beforeRelease());
  EXPECT_TRUE(p.synth()->voice(1).ampEnv.beforeRelease());
  EXPECT_EQ(p.synth()->channel(0)->presetIndex, 0);  // program changes do not switch presets
}

namespace {

// A looped sine read from its crest on, so that a note's very first frame is loud:
// the frame a note sounds from is the first frame that is not 0.
std::vector<std::uint8_t> crestBank() {
  TestBank b;
  const int sine = b.addSine(441.0, 44100, 69, 44100);  // 100 samples a period
  b.instruments.push_back({"crest", {{amount(54, 1), amount(0, 25), sampleId(sine)}}});
  b.presets.push_back({"Crest", 0, 0, {{instrument(0)}}});
  return b.bytes();
}

struct TimedEvent {
  std::int64_t frame;
  std::uint8_t status, data1, data2;
};

// Renders `total` frames in blocks of `blockFrames`, each block handed the events that fall
// in it, placed on a sample timeline that starts at `timelineStart`. Left channel.
std::vector<float> renderInBlocks(const std::string& spec, const std::vector<TimedEvent>& events,
                                  std::int32_t blockFrames, std::int64_t total, std::int64_t timelineStart) {
  SoundFontInstrumentProcessor p;
  EXPECT_TRUE(p.prepare(48000.0, blockFrames, 2, 2));
  EXPECT_TRUE(p.load(spec)) << spec;
  std::vector<float> out;
  std::vector<float> left(static_cast<std::size_t>(blockFrames)), right(left.size());
  float* channels[] = {left.data(), right.data()};
  std::vector<MidiScheduleEvent> block;
  std::size_t next = 0;
  for (std::int64_t start = 0; start < total; start += blockFrames) {
    const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(blockFrames, total - start));
    block.clear();
    for (; next < events.size() && events[next].frame < start + frames; ++next) {
      MidiScheduleEvent e = event(events[next].status, events[next].data1, events[next].data2);
      e.samplePosition = timelineStart + events[next].frame;
      block.push_back(e);
    }
    p.processEvents(MidiEventView{block.data(), static_cast<std::uint32_t>(block.size()), timelineStart + start});
    p.process(AudioBufferView(channels, 2, frames));
    out.insert(out.end(), left.begin(), left.begin() + frames);
  }
  return out;
}

}  // namespace

// Every event takes effect at its own frame of the block, whatever the block length: a
// note sounds from the frame it was played at, and a block of 2048 or 5000 frames renders
// the very samples that 64-frame blocks render.
TEST(SoundFontInstrumentProcessor, EventsTakeEffectAtTheirFramesWhateverTheBlockLength) {
  TempDir dir;
  writeFile(dir.file("crest.sf2"), crestBank());
  struct Case {
    const char* what;
    std::string spec;
    std::vector<TimedEvent> events;
    std::vector<std::int64_t> onsets;  // frames a note sounds from, after silence
  };
  const Case cases[] = {
      {"sine notes apart",
       dir.file("crest.sf2"),
       {{100, 0x90, 69, 100},
        {2999, 0x80, 69, 0},
        {5003, 0x90, 72, 90},
        {6500, 0x80, 72, 0},
        {9001, 0x91, 64, 80},
        {9001, 0xB0, 7, 90},
        {9500, 0xE0, 0, 80},
        {10240, 0x80, 64, 0}},
       {100, 5003, 9001}},
      {"General MIDI piano, chords, pedal and bends",
       dir.file("sonivox.sf2#0"),
       {{37, 0x90, 60, 100},
        {37, 0x90, 64, 70},
        {1500, 0xB0, 64, 127},
        {2047, 0x80, 60, 0},
        {2048, 0x90, 67, 110},
        {3001, 0xE0, 0, 90},
        {4100, 0x80, 64, 0},
        {4999, 0xB0, 64, 0},
        {5000, 0x90, 72, 127},
        {6143, 0xB0, 10, 20},
        {7777, 0x80, 67, 0},
        {7777, 0x80, 72, 0},
        {8191, 0x90, 48, 64},
        {10001, 0xB0, 123, 0}},
       {}},
  };
  constexpr std::int64_t kTotal = 12288;
  for (const Case& c : cases) {
    const std::vector<float> reference = renderInBlocks(c.spec, c.events, 64, kTotal, 0);
    ASSERT_GT(peakIn(reference, 0, reference.size()), 0.05f) << c.what;
    for (const std::int32_t blockFrames : {64, 2048, 5000}) {
      // Another sample timeline too: only the frame within the block counts.
      const std::vector<float> out =
          blockFrames == 64 ? reference : renderInBlocks(c.spec, c.events, blockFrames, kTotal, 1'000'003);
      ASSERT_EQ(out.size(), reference.size());
      for (const std::int64_t onset : c.onsets) {
        const auto at = static_cast<std::size_t>(onset);
        EXPECT_EQ(peakIn(out, at - 400, at), 0.0f)
            << c.what << ", " << blockFrames << "-frame blocks: silent before " << onset;
        EXPECT_GT(std::fabs(out[at]), 0.05f) << c.what << ", " << blockFrames << "-frame blocks: sounds from " << onset;
      }
      float largest = 0.0f;
      std::size_t first = out.size();
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != reference[i] && first == out.size()) first = i;
        largest = std::max(largest, std::fabs(out[i] - reference[i]));
      }
      if (blockFrames % 64 == 0) {
        // The same control blocks: the same samples, bit for bit.
        EXPECT_EQ(first, out.size()) << c.what << ", " << blockFrames << "-frame blocks differ from 64-frame blocks"
                                     << " from frame " << first;
      } else {
        // A block end inside a control block splits it, and its second part takes the
        // envelope's level where it begins: levels move a little, nothing moves in time.
        EXPECT_LT(largest, 0.005f) << c.what << ", " << blockFrames << "-frame blocks";
      }
    }
  }
}

// A C major scale through the audio callback: each note at its pitch, from its own frame.
TEST(SoundFontInstrumentProcessor, ScaleThroughTheAudioCallbackSoundsAtItsPitches) {
  struct Case {
    const char* what;
    bool sineBankFile;
    double toleranceCents;
  };
  const Case cases[] = {{"sine bank", true, 1.0}, {"embedded General MIDI organ", false, 5.0}};
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("sine.sf2"), sineBank());
    auto* instrument = new SoundFontInstrumentProcessor;
    ASSERT_TRUE(instrument->prepare(48000.0, 64, 2, 2));
    ASSERT_TRUE(instrument->load(c.sineBankFile ? dir.file("sine.sf2") : dir.file("sonivox.sf2#16")));
    OfflineEngine e;
    ScheduledEvents events;
    e.client.setBlockEventSource(&events);
    const std::uint32_t id = e.addTabTrack(instrument);
    const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
    const std::int64_t step = 12032;  // about a quarter of a second per note, whole blocks
    for (int i = 0; i < 8; ++i) {
      events.add(step * i + 640, id, 0x90, static_cast<std::uint8_t>(keys[i]), 100);
      events.add(step * i + 6640, id, 0x80, static_cast<std::uint8_t>(keys[i]), 0);
    }
    const std::vector<float> out = e.render(static_cast<int>(8 * step / 64 + 20), 64);
    for (int i = 0; i < 8; ++i) {
      const auto start = static_cast<std::size_t>(step * i + 640);
      if (c.sineBankFile) {
        EXPECT_EQ(peakIn(out, start - 600, start), 0.0f) << c.what << " silent before note " << i;
      }
      EXPECT_GT(peakIn(out, start, start + 1200), 0.05f) << c.what << " note " << i << " starts at its frame";
      const double f = autocorrelationFrequency(out, start + 2400, start + 9600, 48000.0, keyFrequency(keys[i]));
      EXPECT_NEAR(centsBetween(f, keyFrequency(keys[i])), 0.0, c.toleranceCents) << c.what << " key " << keys[i];
    }
    EXPECT_EQ(instrument->noteOnsFed(), 8u);
  }
}

TEST(SoundFontInstrumentProcessor, StopCutsTheReleaseTailThatPauseLetsRing) {
  // A sine with a two-second release: after its note-off it still sounds when the transport stops.
  TestBank b;
  const int sine = b.addSine(440.0, 44100, 69, 44100);
  b.instruments.push_back({"sine", {{amount(54, 1), amount(38, 1200), sampleId(sine)}}});
  b.presets.push_back({"Long release", 0, 0, {{instrument(0)}}});
  struct Case {
    const char* what;
    TransportCommand command;
    bool silent;
  };
  const Case cases[] = {{"stop", TransportCommand::stop(), true}, {"pause", TransportCommand::pause(), false}};
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("release.sf2"), b.bytes());
    auto* instrument = new SoundFontInstrumentProcessor;
    ASSERT_TRUE(instrument->prepare(48000.0, 64, 2, 2));
    ASSERT_TRUE(instrument->load(dir.file("release.sf2")));
    OfflineEngine e;
    ScheduledEvents events;
    e.client.setBlockEventSource(&events);
    const std::uint32_t id = e.addTabTrack(instrument);
    events.add(640, id, 0x90, 69, 100);
    events.add(6400, id, 0x80, 69, 0);
    e.transport.pushCommand(TransportCommand::play(0));
    const std::vector<float> before = e.render(200, 64);
    ASSERT_GT(peakIn(before, before.size() - 640, before.size()), 0.05f) << c.what << ": the release still rings";
    e.transport.pushCommand(c.command);
    const std::vector<float> after = e.render(40, 64);
    const float tail = peakIn(after, 960, after.size());  // from 20 ms after the command on
    if (c.silent) {
      EXPECT_LT(tail, 0.001f) << c.what << ": below -60 dBFS within 20 ms";
    } else {
      EXPECT_GT(tail, 0.01f) << c.what << ": the release goes on";
    }
  }
}
