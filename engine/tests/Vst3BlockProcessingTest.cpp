// Block processing of hosted plug-ins, seen from inside the real test bundles:
// what their process calls receive, and what comes back into the channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "BundleJournal.h"
#include "plugins/Vst3Module.h"
#include "plugins/Vst3Processor.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::BundleJournal;
using VELMOR::TEST::hostedBundlePath;
using VELMOR::TEST::TestBlock;

namespace {

constexpr std::int32_t kBlock = 64;

// A prepared and loaded processor of one bundle, with the bundle's journal.
struct Hosted {
  // Declared before the processor, so the journal is destroyed after it and is still there while
  // the plug-in is torn down.
  BundleJournal journal;
  Vst3Processor processor;

  explicit Hosted(const std::string& bundle, std::int32_t maxBlock = kBlock) : journal(bundle) {
    EXPECT_TRUE(processor.prepare(48000.0, maxBlock, 2, 2));
    EXPECT_TRUE(processor.load(hostedBundlePath(bundle), {})) << bundle;
    // Drops whatever was recorded during loading, so that the call counts in the tests start from
    // the first block.
    journal.reset();
  }
  // Owners tear a plug-in down before they let it go.
  ~Hosted() { processor.unload(); }
  Vst3PluginInfo info() const { return processor.diagnostics().info; }
  VELMOR::VST3::IComponentHandler* handler() {
    // The handler is installed on request; tests that don't ask for it run without this step.
    EXPECT_TRUE(processor.instance().installComponentHandler());
    return processor.instance().componentHandler();
  }
  void run(TestBlock& block, const std::vector<MidiScheduleEvent>& events = {}, std::int64_t blockStart = 0) {
    // Events go in first, since the process call that follows is the one that delivers them. The
    // view only points at the vector's data, which has to stay alive through both calls.
    processor.processEvents(MidiEventView{events.data(), static_cast<std::uint32_t>(events.size()), blockStart});
    processor.process(block.view());
  }
};

MidiScheduleEvent note(std::int64_t position, std::uint8_t status, std::uint8_t key, std::uint8_t velocity,
                       std::uint8_t channel = 0, std::uint8_t flags = 0) {
  // Positions are absolute samples, not offsets in the block; the offset is found later against
  // the block's start. The channel is set apart from the status byte so that a test can make the
  // two disagree.
  MidiScheduleEvent e;
  e.samplePosition = position;
  e.status = status;
  e.channel = channel;
  e.data1 = key;
  e.data2 = velocity;
  e.flags = flags;
  return e;
}

// Event lines of the bundles' block record.
std::string noteOnLine(int offset, int channel, int pitch, const char* velocity) {
  // The velocity comes as text because the record prints six decimals, and comparing whole lines
  // then needs no tolerance.
  return "event type=0 offset=" + std::to_string(offset) + " flags=1 bus=0 channel=" + std::to_string(channel) +
         " pitch=" + std::to_string(pitch) + " velocity=" + velocity + " length=0 noteId=-1";
}
std::string noteOffLine(int offset, int channel, int pitch, const char* velocity) {
  return "event type=1 offset=" + std::to_string(offset) + " flags=1 bus=0 channel=" + std::to_string(channel) +
         " pitch=" + std::to_string(pitch) + " velocity=" + velocity + " noteId=-1";
}

// The event lines of the last block (the record keeps the first 256).
std::vector<std::string> recordedEvents(const BundleJournal& journal) {
  // The record's first line is the summary of the block and the events follow it, so the summary
  // is taken off here. Before any block the record is empty and nothing may be erased.
  auto lines = journal.lastBlock();
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}
std::string recordedSummary(const BundleJournal& journal) {
  const auto lines = journal.lastBlock();
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace

TEST(Vst3BlockProcessing, NoteEventsBecomeTheBlocksVst3Events) {
  struct Case {
    const char* name;
    std::vector<MidiScheduleEvent> events;
    std::vector<std::string> delivered;
    std::uint64_t fed;
  };
  const std::int64_t start = 48000;
  // An offset is the event's position minus the block start, so start + 63 is the last frame of a
  // 64-frame block. Velocities are divided by 127: 100 becomes 0.787402 and 64 becomes 0.503937.
  // Skipped events are left out of the fed count too, as in the last case, where one of three is
  // counted.
  std::vector<Case> cases = {
      {"velocity 0 is a note-off of 0.0", {note(start + 3, 0x90, 60, 0)}, {noteOffLine(3, 0, 60, "0.000000")}, 1},
      {"velocity 127 is 1.0", {note(start + 5, 0x90, 62, 127)}, {noteOnLine(5, 0, 62, "1.000000")}, 1},
      {"the event's channel, not the status nibble",
       {note(start, 0x95, 64, 100, 2)},
       {noteOnLine(0, 2, 64, "0.787402")},
       1},
      {"a note-off keeps its release velocity",
       {note(start + 63, 0x83, 65, 64, 3)},
       {noteOffLine(63, 3, 65, "0.503937")},
       1},
      {"controllers and pitch bend are neither sent nor counted",
       {note(start + 1, 0xB0, 64, 127), note(start + 2, 0xE0, 0, 64), note(start + 3, 0xC0, 5, 0)},
       {},
       0},
      {"flagged and early events are skipped",
       {note(start + 1, 0x90, 60, 100, 0, 1), note(start - 1, 0x90, 61, 100), note(start + 4, 0x80, 60, 0)},
       {noteOffLine(4, 0, 60, "0.000000")},
       1},
  };
  Case full{"512 notes in one block", {}, {}, 512};
  // Eight events share each frame, since i / 8 runs from 0 to 63 and just fills the block. Events
  // at the same offset must keep their order for the lines to match.
  for (int i = 0; i < 512; ++i) {
    const bool on = i % 2 == 0;
    full.events.push_back(note(start + i / 8, on ? 0x90 : 0x80, static_cast<std::uint8_t>(i % 128), on ? 127 : 0));
    full.delivered.push_back(on ? noteOnLine(i / 8, 0, i % 128, "1.000000")
                                : noteOffLine(i / 8, 0, i % 128, "0.000000"));
  }
  cases.push_back(full);

  for (const auto& c : cases) {
    Hosted h("Sine");
    TestBlock block(2, kBlock);
    h.run(block, c.events, start);
    // The record keeps 256 event lines, so only that many can be compared; the fed count and the
    // summary still cover all 512.
    const std::vector<std::string> kept(
        c.delivered.begin(),
        c.delivered.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(c.delivered.size(), 256)));
    EXPECT_EQ(recordedEvents(h.journal), kept) << c.name;
    EXPECT_EQ(h.info().midiEventsFed, c.fed) << c.name;
    const std::string summary = recordedSummary(h.journal);
    // rfind with position 0 tests for a prefix: the plug-in was called exactly once.
    EXPECT_EQ(summary.rfind("calls=1 ", 0), 0u) << c.name << ": " << summary;
    // An empty list, never none, when there is no note.
    const std::string events = " events=" + std::to_string(c.delivered.size());
    EXPECT_NE(summary.find(events), std::string::npos) << c.name << ": " << summary;
  }
}

// Without a transport (an instance driven on its own) the context holds the tempo and 4/4 only.
TEST(Vst3BlockProcessing, WithoutATransportThePluginSeesTheEnginesTempo) {
  Hosted h("Sine");
  struct Step {
    double tempo;
    const char* seen;
  };
  // The steps build on each other in one instance. Before a tempo is set the plug-in sees 120;
  // later 0 and -5 are ignored and the 90 set before them stays.
  const Step steps[] = {
      {0.0, "120.000000"}, {90.0, "90.000000"}, {0.0, "90.000000"}, {-5.0, "90.000000"}, {140.5, "140.500000"}};
  for (const auto& s : steps) {
    // Without this the call count would grow from step to step and never match calls=1 again.
    h.journal.reset();
    h.processor.setTempo(s.tempo);
    TestBlock block(2, kBlock);
    h.run(block);
    // The state 0x2400 is 0x400 for a valid tempo plus 0x2000 for a valid time signature, with no
    // playing or position flags. An instrument has no input bus, which shows as inputs=0 and
    // inChannels=-1.
    EXPECT_EQ(recordedSummary(h.journal),
              std::string("calls=1 samples=64 inputs=0 outputs=1 inChannels=-1 outChannels=2 "
                          "params=0 events=0 tempo=") +
                  s.seen + " state=0x2400 rate=48000.000000")
        << s.tempo;
  }
}

TEST(Vst3BlockProcessing, ChannelAudioInAndOut) {
  struct Result {
    // The block and the journal are referred to, while the info is a copy taken after the run.
    TestBlock& block;
    BundleJournal& journal;
    Vst3PluginInfo info;
  };
  struct Case {
    const char* name;
    const char* bundle;
    std::int32_t frames;
    bool dropRight;  // the channel's right pointer is null
    std::vector<MidiScheduleEvent> events;
    std::function<void(const Result&)> check;
  };
  // Starts at -0.1 and rises by 0.001 a frame, so neighbouring frames differ and a shifted or
  // repeated part would show. The first frame has the largest magnitude, which makes the input
  // peak 0.1.
  auto ramp = [](std::size_t i) { return 0.001f * static_cast<float>(i % 200) - 0.1f; };
  const Case cases[] = {
      {"a mono effect hears the left channel and sounds on both",
       "GainMono",
       kBlock,
       false,
       {},
       [&](const Result& r) {
         for (std::size_t i = 0; i < 64; ++i) {
           ASSERT_EQ(r.block.samples[0][i], ramp(i)) << i;
           // The right channel held 0.7 before, so finding the ramp there shows that the single
           // output was copied to both sides.
           ASSERT_EQ(r.block.samples[1][i], ramp(i)) << i;
         }
         EXPECT_FLOAT_EQ(r.info.inputPeakCh0, 0.1f);
         // The plug-in has one input, so the right channel is not fed to it and its peak stays 0.
         EXPECT_EQ(r.info.inputPeakCh1, 0.0f);
       }},
      {"an instrument without inputs replaces both channels",
       "Sine",
       kBlock,
       false,
       {note(0, 0x90, 69, 127)},
       [&](const Result& r) {
         EXPECT_EQ(r.block.samples[0][0], 0.0f);  // the voice starts at phase 0
         // The input ramp must be gone, replaced and not mixed with the voice.
         EXPECT_NE(r.block.samples[0][10], ramp(10));
         EXPECT_EQ(r.block.samples[0], r.block.samples[1]);
         EXPECT_EQ(r.info.inputPeakCh0, 0.0f);
         EXPECT_GT(r.info.outputPeakCh0, 0.1f);
       }},
      {"a null channel is neither read nor written",
       "Gain",
       kBlock,
       true,
       {},
       [&](const Result& r) {
         for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(r.block.samples[0][i], ramp(i)) << i;
         // The samples behind the dropped pointer keep their fill of 0.7, and both peaks of that
         // channel stay 0.
         for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(r.block.samples[1][i], 0.7f) << i;
         EXPECT_EQ(r.info.inputPeakCh1, 0.0f);
         EXPECT_EQ(r.info.outputPeakCh1, 0.0f);
       }},
      {"a block of three times the largest is processed in three parts with their events",
       "Sine",
       3 * kBlock,
       false,
       {note(10, 0x90, 60, 127), note(70, 0x80, 60, 0), note(150, 0x90, 67, 127), note(191, 0x80, 67, 0)},
       [&](const Result& r) {
         const std::string summary = recordedSummary(r.journal);
         // The plug-in was called three times with 64 frames each. Its record holds the last part
         // only, which starts at frame 128, so the notes at 150 and 191 appear at offsets 22 and
         // 63.
         EXPECT_EQ(summary.rfind("calls=3 samples=64 ", 0), 0u) << summary;
         EXPECT_EQ(recordedEvents(r.journal),
                   (std::vector<std::string>{noteOnLine(22, 0, 67, "1.000000"), noteOffLine(63, 0, 67, "0.000000")}));
         // Every frame is the plug-in's, each note sounding from the sample after its
         // onset (a sine from phase 0) up to its end, silence elsewhere.
         const std::vector<float>& left = r.block.samples[0];
         // Frames 10 and 150 are onsets, where the sine is at 0; 70 and 191 are where the notes
         // end. The first note crosses from part one into part two, so its voice must carry on
         // over the boundary.
         for (std::size_t i : {0u, 10u, 70u, 100u, 150u, 191u}) EXPECT_EQ(left[i], 0.0f) << i;
         for (std::size_t i : {11u, 40u, 69u, 151u, 170u, 190u}) EXPECT_NE(left[i], 0.0f) << i;
         EXPECT_EQ(r.block.samples[1], left);
         // The host counts the whole block as one call, however many parts it was split into.
         EXPECT_EQ(r.info.processCalls, 1u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hosted h(c.bundle);
    TestBlock block(2, c.frames, 0.7f);
    // Only the left channel gets the ramp; the right one keeps the 0.7 fill, so the checks can
    // tell the two apart.
    for (std::size_t i = 0; i < block.samples[0].size(); ++i) block.samples[0][i] = ramp(i);
    if (c.dropRight) block.pointers[1] = nullptr;
    h.run(block, c.events, 0);
    c.check(Result{block, h.journal, h.info()});
  }
}

TEST(Vst3BlockProcessing, AFailingProcessLeavesTheChannelAsItWas) {
  Hosted h("GainProcessFails");
  // One instance runs all three blocks: a failure does not stop later calls, and both counters
  // rise by one each time.
  for (int b = 1; b <= 3; ++b) {
    TestBlock block(2, kBlock, 0.25f);
    h.run(block);
    EXPECT_EQ(block.samples[0], std::vector<float>(kBlock, 0.25f));
    const Vst3PluginInfo info = h.info();
    EXPECT_EQ(info.lastResult, VELMOR::VST3::kResultFalse);
    EXPECT_EQ(info.processErrors, static_cast<std::uint64_t>(b));
    EXPECT_EQ(info.processCalls, static_cast<std::uint64_t>(b));
    // The input peak is measured even though the call fails, while the output peak stays 0 because
    // nothing came back.
    EXPECT_FLOAT_EQ(info.inputPeakCh0, 0.25f);
    EXPECT_EQ(info.outputPeakCh0, 0.0f);
  }
}

// An instance loaded directly with no block size has no scratch buffers: its
// blocks are refused rather than split into parts of nothing.
TEST(Vst3BlockProcessing, AnInstanceWithoutABlockSizeProcessesNothing) {
  BundleJournal journal("Gain");
  // The module is declared before the instance and so outlives it, since the plug-in's code lives
  // in the module.
  Vst3Module module;
  ASSERT_TRUE(module.load(hostedBundlePath("Gain")));
  Vst3PluginInstance instance;
  // A plug-in may itself refuse a block size of 0, and then there is no loaded instance to test.
  if (!instance.load(module, 48000.0, 0, 2, 2)) GTEST_SKIP() << "the plug-in refused a block size of 0";
  TestBlock block(2, kBlock, 0.25f);
  EXPECT_FALSE(instance.process(block.view()));
  EXPECT_EQ(block.samples[0], std::vector<float>(kBlock, 0.25f));
  // The refusal comes before the plug-in is called, so no call is counted and the block keeps its
  // samples.
  EXPECT_EQ(instance.info().processCalls, 0u);
  instance.unload();
}
