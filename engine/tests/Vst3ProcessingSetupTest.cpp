/*
 * Loads test bundles into a Vst3PluginInstance and checks how their buses, channels and latency
 * are set up. The same set-up is seen from several sides: the journal the plug-in keeps of the
 * calls it got, the info and processing layout the instance reports, and the debug events the host
 * logs. Where events are checked, the HostLogCapture is made before load() so that it covers the
 * set-up. The first test needs no bundle and checks the mapping from a channel count to a speaker
 * arrangement.
 */
#include <gtest/gtest.h>

#include "HostLogCapture.h"
#include "HostedBundle.h"
#include "plugins/Vst3PluginInstance.h"
#include "vst3/Vst3Processor.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::VST3::SpeakerArr;
using VELMOR::TEST::HostedBundle;
using VELMOR::TEST::HostLogCapture;
using VELMOR::TEST::linesStartingWith;

// A positive channel count decides alone: 3 channels with 8 requested give k30Cine. The requested
// count steps in when the first is zero or negative, so -1 with 6 requested gives k51. Counts
// above 8 fall back to stereo, and when neither is positive the result is kEmpty.
TEST(Vst3ProcessingSetup, SpeakerArrangementForChannels) {
  struct Case {
    std::int32_t channels;
    std::int32_t requested;
    VELMOR::VST3::SpeakerArrangement arrangement;
  };
  const Case cases[] = {
      {1, 0, kMono},    {2, 0, kStereo}, {3, 0, k30Cine}, {4, 0, k40Music}, {5, 0, k50},     {6, 0, k51},
      {7, 0, k70Music}, {8, 0, k71Cine}, {9, 0, kStereo}, {10, 2, kStereo}, {0, 0, kEmpty},  {-4, 0, kEmpty},
      {0, 2, kStereo},  {0, 1, kMono},   {-1, 6, k51},    {0, -2, kEmpty},  {3, 8, k30Cine}, {0, 12, kStereo},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speakerArrangementForChannels(c.channels, c.requested), c.arrangement)
        << c.channels << " channels, " << c.requested << " requested";
  }
  // The layouts carry the speakers their names promise.
  EXPECT_EQ(__builtin_popcountll(k71Cine), 8);
  EXPECT_EQ(__builtin_popcountll(k70Music), 7);
}

// How set-up lays the plug-in's buses over the engine's two channels each way:
// what it offers the plug-in, what it falls back to, and what it allocates.
TEST(Vst3ProcessingSetup, BusLayouts) {
  // One bundle with what is expected of it. The vectors hold what the instance lays out for
  // processing, while the bus counts and bus 0 channels hold what it reports in info(); the two
  // may differ, as with GainBus0ZeroChannels, which reports 0 input channels but is given 2.
  struct Case {
    const char* bundle;
    // Never empty: the number of expected fallback records is its size less one. A second entry is
    // the second offer made after a refusal.
    std::vector<std::string> arrangements;  // the plug-in's journal of setBusArrangements
    // An offset is the place of a bus's first channel in the flat list of channels. For
    // GainSideChain the input buses have 2 and 1 channels, so they start at 0 and 2.
    std::vector<std::int32_t> inputChannels, inputOffsets, outputChannels, outputOffsets;
    // One record for each bus that was described: GainSideChain has two inputs and one output, so
    // 3. GainBusInfoFails has none, although its buses still get two channels each.
    std::size_t busInfoRecords;
    // A negative count is kept as reported: GainNegativeBusCount shows -1 here while its layout
    // has no buses.
    std::int32_t inputBusCount, outputBusCount, inputBus0, outputBus0;
    const char* lastError;
  };
  // primary and fallback are the results of the two offers. Only the row refused twice expects
  // this text; result 3 in GainArrangementsNotImplemented brings neither a second offer nor a
  // warning.
  const char* warning = "setBusArrangements rejected (continuing with plugin default layout), primary=1, fallback=1";
  // In the journal lines each bus is a mask with one bit per speaker, so 0x3 goes with two
  // channels and 0x80000 with one. The number after the arrow is the plug-in's answer, 0 for
  // accepted.
  const Case cases[] = {
      {"Gain", {"processor.setBusArrangements in=0x3, out=0x3, -> 0"}, {2}, {0}, {2}, {0}, 2, 1, 1, 2, 2, ""},
      // Bus 0 without channels takes the engine's count; an aux bus without them stays empty.
      {"GainBus0ZeroChannels",
       {"processor.setBusArrangements in=0x3, out=0x3, -> 0"},
       {2},
       {0},
       {2},
       {0},
       2,
       1,
       1,
       0,
       2,
       ""},
      {"GainAuxZeroChannels",
       {"processor.setBusArrangements in=0x3,0x0, out=0x3, -> 0"},
       {2, 0},
       {0, 2},
       {2},
       {0},
       3,
       2,
       1,
       2,
       2,
       ""},
      {"GainSideChain",
       {"processor.setBusArrangements in=0x3,0x80000, out=0x3, -> 0"},
       {2, 1},
       {0, 2},
       {2},
       {0},
       3,
       2,
       1,
       2,
       2,
       ""},
      // Offered stereo, but the plug-in's ten channels are what it processes.
      {"GainTenChannels",
       {"processor.setBusArrangements in=0x3, out=0x3, -> 0"},
       {10},
       {0},
       {10},
       {0},
       2,
       1,
       1,
       10,
       10,
       ""},
      {"GainMono",
       {"processor.setBusArrangements in=0x80000, out=0x80000, -> 0"},
       {1},
       {0},
       {1},
       {0},
       2,
       1,
       1,
       1,
       1,
       ""},
      {"GainBusInfoFails",
       {"processor.setBusArrangements in=0x3, out=0x3, -> 0"},
       {2},
       {0},
       {2},
       {0},
       0,
       1,
       1,
       0,
       0,
       ""},
      {"GainPrimaryRefused",
       {"processor.setBusArrangements in=0x3, out=0x3, -> 1", "processor.setBusArrangements in=0x3, out=0x3, -> 0"},
       {2},
       {0},
       {2},
       {0},
       2,
       1,
       1,
       2,
       2,
       ""},
      {"GainArrangementsRefused",
       {"processor.setBusArrangements in=0x3, out=0x3, -> 1", "processor.setBusArrangements in=0x3, out=0x3, -> 1"},
       {2},
       {0},
       {2},
       {0},
       2,
       1,
       1,
       2,
       2,
       warning},
      {"GainArrangementsNotImplemented",
       {"processor.setBusArrangements in=0x3, out=0x3, -> 3"},
       {2},
       {0},
       {2},
       {0},
       2,
       1,
       1,
       2,
       2,
       ""},
      // An effect without buses is given none: the channel's audio passes by it.
      {"GainNoBuses", {"processor.setBusArrangements in= out= -> 0"}, {}, {}, {}, {}, 0, 0, 0, 0, 0, ""},
      {"GainNegativeBusCount", {"processor.setBusArrangements in= out= -> 0"}, {}, {}, {}, {}, 0, -1, -1, 0, 0, ""},
      // Classified as an instrument: no input bus is made up for it.
      {"GainNoInputTwoOutputs",
       {"processor.setBusArrangements in= out=0x3,0x3, -> 0"},
       {},
       {},
       {2, 2},
       {0, 2},
       2,
       0,
       2,
       0,
       2,
       ""},
      {"GainHybrid", {"processor.setBusArrangements in=0x3, out=0x3, -> 0"}, {2}, {0}, {2}, {0}, 2, 1, 1, 2, 2, ""},
      {"Sine", {"component.setBusArrangements in=0 out=0x3  -> 0"}, {}, {}, {2}, {0}, 1, 0, 1, 0, 2, ""},
      // No output bus is made up: process() gets exactly the buses declared.
      {"SineNoOutputBus", {"component.setBusArrangements in=0 out= -> 0"}, {}, {}, {}, {}, 0, 0, 0, 0, 0, ""},
  };
  // Bundle, log and instance are made anew for each case, so no journal line, event or object
  // carries over to the next.
  for (const auto& c : cases) {
    HostedBundle bundle(c.bundle);
    HostLogCapture log;
    Vst3PluginInstance instance;
    ASSERT_TRUE(instance.load(bundle.module(), 44100.0, 128, 2, 2)) << c.bundle << ": " << instance.info().lastError;
    const auto info = instance.info();
    const auto layout = instance.processingLayout();
    // The bundles whose names begin with S write this call to the journal under "component", the
    // others under "processor".
    EXPECT_EQ(linesStartingWith(bundle.journal(),
                                c.bundle[0] == 'S' ? "component.setBusArrangements" : "processor.setBusArrangements"),
              c.arrangements)
        << c.bundle;
    EXPECT_EQ(layout.inputBusChannels, c.inputChannels) << c.bundle;
    EXPECT_EQ(layout.inputChannelOffsets, c.inputOffsets) << c.bundle;
    EXPECT_EQ(layout.outputBusChannels, c.outputChannels) << c.bundle;
    EXPECT_EQ(layout.outputChannelOffsets, c.outputOffsets) << c.bundle;
    // The totals are the sums over the buses: GainNoInputTwoOutputs gives 0 inputs and 2 + 2 = 4
    // outputs. There is one scratch buffer for each of these channels.
    std::int32_t inputs = 0, outputs = 0;
    for (auto n : c.inputChannels) inputs += n;
    for (auto n : c.outputChannels) outputs += n;
    EXPECT_EQ(layout.totalInputChannels, inputs) << c.bundle;
    EXPECT_EQ(layout.totalOutputChannels, outputs) << c.bundle;
    EXPECT_EQ(layout.inputScratchBuffers, static_cast<std::size_t>(inputs)) << c.bundle;
    EXPECT_EQ(layout.outputScratchBuffers, static_cast<std::size_t>(outputs)) << c.bundle;
    EXPECT_EQ(layout.activeInputBusCount, static_cast<std::int32_t>(c.inputChannels.size())) << c.bundle;
    EXPECT_EQ(layout.activeOutputBusCount, static_cast<std::int32_t>(c.outputChannels.size())) << c.bundle;
    // Inputs and outputs are counted together, one record per bus: 2 + 1 = 3 for GainSideChain.
    EXPECT_EQ(layout.busBufferRecords, c.inputChannels.size() + c.outputChannels.size()) << c.bundle;
    // Scratch is made only for the channels of declared buses.
    EXPECT_EQ(layout.scratchFrames, inputs + outputs > 0 ? 128u : 0u) << c.bundle;
    EXPECT_EQ(layout.sampleRate, 44100.0) << c.bundle;
    EXPECT_EQ(info.inputBusCount, c.inputBusCount) << c.bundle;
    EXPECT_EQ(info.outputBusCount, c.outputBusCount) << c.bundle;
    EXPECT_EQ(info.inputBus0Channels, c.inputBus0) << c.bundle;
    EXPECT_EQ(info.outputBus0Channels, c.outputBus0) << c.bundle;
    EXPECT_EQ(info.lastError, c.lastError) << c.bundle;
    const auto events = log.debugEvents();
    EXPECT_EQ(linesStartingWith(events, "IComponent::getBusInfo(").size(), c.busInfoRecords) << c.bundle;
    // The host's log must agree with the plug-in's journal: GainPrimaryRefused has two journal
    // lines and so one fallback record.
    EXPECT_EQ(linesStartingWith(events, "IAudioProcessor::setBusArrangements(fallback)").size(),
              c.arrangements.size() - 1)
        << c.bundle;
    // Called here rather than left to the destructor, so that the emptied layout can be read and
    // the plug-in's objects counted while the bundle still exists.
    instance.unload();
    const auto after = instance.processingLayout();
    EXPECT_EQ(after.busBufferRecords + after.inputScratchBuffers + after.outputScratchBuffers, 0u) << c.bundle;
    EXPECT_TRUE(after.inputBusChannels.empty() && after.outputBusChannels.empty()) << c.bundle;
    // Any object still alive here means a reference the instance did not give back.
    EXPECT_EQ(bundle.liveObjects(), 0) << c.bundle;
  }
}

// Checks the details in each record as well as the order: the arrangement is offered after every
// bus was described, and inputs are activated before outputs. busType is 0 for a main bus and 1
// for an auxiliary one.
TEST(Vst3ProcessingSetup, BusRecordsCarryTheBusTypeAndEveryActivation) {
  HostedBundle bundle("GainSideChain");
  HostLogCapture log;
  Vst3PluginInstance instance;
  ASSERT_TRUE(instance.load(bundle.module(), 48000.0, 64, 2, 2));
  const std::vector<std::string> expected = {
      "setupProcessor::getBusCount | inputs=2, outputs=1",
      "IComponent::getBusInfo(input) | index=0, channels=2, busType=0",
      "IComponent::getBusInfo(input) | index=1, channels=1, busType=1",
      "IComponent::getBusInfo(output) | index=0, channels=2, busType=0",
      "IAudioProcessor::setBusArrangements(primary) | tresult=0",
      "IComponent::activateBus(input) | index=0, tresult=0",
      "IComponent::activateBus(input) | index=1, tresult=0",
      "IComponent::activateBus(output) | index=0, tresult=0",
      // Asked once the plug-in is active: what it reports may depend on the activation.
      "IAudioProcessor::getLatencySamples | samples=0",
      "IAudioProcessor::setProcessing(true) | tresult=0",
  };
  // Taken before unload(), so that the teardown's events are not in the list.
  auto events = log.debugEvents();
  std::vector<std::string> setup;
  // Once set it stays set: the events before the bus count are dropped and the rest are kept, so
  // an extra event after setProcessing would fail the comparison.
  bool inSetup = false;
  for (const auto& e : events) {
    if (e.rfind("setupProcessor::getBusCount", 0) == 0) inSetup = true;
    if (inSetup) setup.push_back(e);
  }
  EXPECT_EQ(setup, expected);
  instance.unload();
}

// The latency outlives the plug-in in info(), unlike the processing layout, which unload()
// empties.
TEST(Vst3ProcessingSetup, LatencyIsReadAfterSetupAndKeptOverUnload) {
  struct Case {
    const char* bundle;
    std::int32_t latency;
  };
  // The non-zero case is the one that shows the value being kept; Gain shows that a plug-in
  // without latency reports 0.
  const Case cases[] = {{"GainLatency", 128}, {"Gain", 0}};
  for (const auto& c : cases) {
    HostedBundle bundle(c.bundle);
    Vst3PluginInstance instance;
    ASSERT_TRUE(instance.load(bundle.module(), 48000.0, 64, 2, 2)) << c.bundle;
    EXPECT_EQ(instance.info().latencySamples, c.latency) << c.bundle;
    instance.unload();
    EXPECT_EQ(instance.info().latencySamples, c.latency) << c.bundle;
  }
}
