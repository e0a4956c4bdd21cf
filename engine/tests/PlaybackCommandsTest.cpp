// The transport, channel and mix commands on an in-process runtime, with the
// audio callback driven by the test in place of a device thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/devices/LinuxPlatformAdapter.h"
#include "commands/EngineRuntime.h"
#include "PlaybackFixture.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::ConstantProcessor;

namespace {

// The log writer keeps its file open for the life of the process: one folder for all cases.
const VELMOR::TEST::TempDir& processLogs() {
  static VELMOR::TEST::TempDir dir;
  return dir;
}

struct Runtime {
  std::unique_ptr<EngineRuntime> rt;
  std::vector<float> l, r, il, ir;
  std::size_t logStart = 0;
  Runtime() {
    ::setenv("VELMOR_LOG_DIR", processLogs().path().c_str(), 1);
    logStart = VELMOR::TEST::readFile(processLogs().file("engine.jsonl")).size();
    rt = std::make_unique<EngineRuntime>(createPlatformAdapter());
    EXPECT_TRUE(rt->initialize());
    rt->idleIntake.handToCallback();  // the test runs the callback itself, as a started stream would
  }
  IPC::CommandResult call(IPC::CommandResult (EngineRuntime::*handler)(const IPC::CommandRequest&),
                          const std::string& payload = "{}") {
    IPC::CommandRequest request;
    request.payload = payload;
    return (rt.get()->*handler)(request);
  }
  // One audio block on the calling thread.
  void block(std::int32_t frames = 64) {
    l.assign(frames, 0.0f);
    r.assign(frames, 0.0f);
    il.assign(frames, 0.0f);
    ir.assign(frames, 0.0f);
    float* out[2] = {l.data(), r.data()};
    float* in[2] = {il.data(), ir.data()};
    rt->processingClient.process(AudioBufferView(in, 2, frames), AudioBufferView(out, 2, frames));
  }
  // The records written since this runtime was made.
  std::string log() const { return VELMOR::TEST::readFile(processLogs().file("engine.jsonl")).substr(logStart); }
};

}  // namespace

TEST(TransportCommands, SeeksNearThePlayingPositionAreSkipped) {
  Runtime e;
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportSeekSamples, R"({"samplePosition":100000})").ok);
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportPlay).ok);
  e.block(0);
  ASSERT_EQ(e.rt->transport.readState().samplePosition, 100000);
  struct Case {
    std::int64_t target;
    bool skipped;
  };
  for (const Case c : {Case{103840, true}, Case{96160, true}, Case{103841, false}, Case{96159, false}}) {
    const auto reply =
        e.call(&EngineRuntime::handleTransportSeekSamples, "{\"samplePosition\":" + std::to_string(c.target) + "}");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.payload.rfind(
                  c.skipped ? R"({"queued":false,"skipped":"near_current_position")" : R"({"queued":true)", 0),
              0u)
        << c.target << " " << reply.payload;
    if (!c.skipped) {
      e.block(0);
      e.call(&EngineRuntime::handleTransportSeekSamples, R"({"samplePosition":100000})");
      e.block(0);
    }
  }
  EXPECT_NE(e.log().find(R"("distanceSamples":3840)"), std::string::npos);
  // Ticks go through the map: tick 4000 is sample 100000.
  EXPECT_TRUE(e.call(&EngineRuntime::handleTransportSeekTicks, R"({"tickPosition":4000})")
                  .payload.find("near_current_position") != std::string::npos);
  e.call(&EngineRuntime::handleTransportPause);
  e.block(0);
  EXPECT_EQ(e.call(&EngineRuntime::handleTransportSeekSamples, R"({"samplePosition":100000})")
                .payload.rfind(R"({"queued":true)", 0),
            0u);
}

TEST(TransportCommands, TempoChangeReseeksToTheSameTick) {
  Runtime e;
  e.call(&EngineRuntime::handleTransportSeekSamples, R"({"samplePosition":48000})");
  e.call(&EngineRuntime::handleTransportPlay);
  e.block(0);
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportSetTempo, R"({"tempoMilliBpm":60000})").ok);
  EXPECT_NE(e.log().find(R"("tick":1920,"fromSample":48000,"toSample":96000)"), std::string::npos);
  e.block(0);
  const TransportState s = e.rt->transport.readState();
  EXPECT_EQ(s.samplePosition, 96000);
  EXPECT_EQ(s.tempoMilliBpm, 60000u);

  // A small change (within 5 ms) queues no seek; a scale keeps the payload tempo as the reported one.
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportSetTempo, R"({"tempoMilliBpm":500,"tempoScaleMilli":0})").ok);
  e.block(0);
  EXPECT_EQ(e.rt->transport.readState().tempoMilliBpm, 1000u);
}

TEST(TransportCommands, AFullRingLeavesTheTempoMapUntouched) {
  Runtime e;
  e.call(&EngineRuntime::handleTransportSeekSamples, R"({"samplePosition":48000})");
  e.call(&EngineRuntime::handleTransportPlay);
  e.block(0);
  for (int i = 0; i < 62; ++i) ASSERT_TRUE(e.call(&EngineRuntime::handleTransportPause).ok) << i;
  const std::uint32_t revision = e.rt->transport.tempoMapRevision();
  // Needs a seek and the tempo: two slots, one is free.
  const auto busy = e.call(&EngineRuntime::handleTransportSetTempo, R"({"tempoMilliBpm":60000})");
  EXPECT_EQ(busy.error.code, "BUSY");
  EXPECT_EQ(busy.error.message, "Transport command queue is full");
  EXPECT_EQ(e.rt->transport.tempoMapRevision(), revision);
  EXPECT_EQ(e.rt->transport.readTempoMapSnapshot().points[0].tempoMilliBpm, 120000u);
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportPause).ok);
  EXPECT_EQ(e.call(&EngineRuntime::handleTransportPause).error.message, "Transport command queue is full");
  e.block(0);
  EXPECT_TRUE(e.call(&EngineRuntime::handleTransportPause).ok);
}

TEST(TransportCommands, LongTempoMapsKeepTheirFirst128Points) {
  Runtime e;
  std::string ticks = "[0";
  std::string tempos = "[60000";
  for (int i = 1; i < 200; ++i) {
    ticks += "," + std::to_string(i * 960);
    tempos += ",60000";
  }
  const auto reply =
      e.call(&EngineRuntime::handleTransportLoadTempoMap,
             R"({"tempoMilliBpm":120000,"tickPositions":)" + ticks + "],\"tempoMilliBpms\":" + tempos + "]}");
  ASSERT_TRUE(reply.ok) << reply.error.message;
  EXPECT_EQ(reply.payload,
            R"({"revision":3,"sampleRate":48000,"ticksPerQuarter":960,"points":200,"tempoMilliBpm":60000})");
  const TempoMapSnapshot s = e.rt->transport.readTempoMapSnapshot();
  EXPECT_EQ(s.pointCount, 128u);
  EXPECT_EQ(s.points[0].tempoMilliBpm, 60000u);
  EXPECT_EQ(e.rt->transport.tickToSample(960), 48000);
}

TEST(TransportCommands, PlayQueuesTheCountIn) {
  Runtime e;
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportPlay).ok);
  ASSERT_TRUE(e.call(&EngineRuntime::handleMetronomeConfigure, R"({"enabled":true,"countInBars":1})").ok);
  ASSERT_TRUE(e.call(&EngineRuntime::handleTransportPlay).ok);
  const std::string log = e.log();
  EXPECT_NE(log.find(R"({"preRollSamples":0})"), std::string::npos);
  EXPECT_NE(log.find(R"({"preRollSamples":96000})"), std::string::npos);
}

TEST(ChannelCommands, IdsGrowAndAFullRingConsumesOne) {
  Runtime e;
  const auto first = e.call(&EngineRuntime::handleChannelAddMidiTabTrack,
                            R"({"tabTrackId":7,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})");
  EXPECT_EQ(first.payload, R"({"channelId":2,"sourceType":"midi_tab_track"})");
  // The initial live-input add, this one and its instrument wait in the ring: 124 more fill it.
  for (int i = 0; i < 124; ++i) {
    ASSERT_TRUE(e.call(&EngineRuntime::handleChannelAddLiveInstrument,
                       R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":2})")
                    .ok)
        << i;
  }
  const auto busy = e.call(&EngineRuntime::handleChannelAddLiveInstrument,
                           R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":2})");
  EXPECT_EQ(busy.error.code, "BUSY");
  EXPECT_EQ(busy.error.message, "Channel command queue is full");
  EXPECT_NE(e.log().find("channel.add.queue_full"), std::string::npos);
  e.block();
  EXPECT_EQ(e.rt->processingClient.channelCount(), 126u);
  const auto next = e.call(&EngineRuntime::handleChannelAddLiveInstrument,
                           R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":2})");
  EXPECT_EQ(next.payload, R"({"channelId":128,"sourceType":"live_instrument"})");

  EXPECT_TRUE(e.call(&EngineRuntime::handleChannelRemove, R"({"channelId":2})").ok);
  EXPECT_EQ(e.call(&EngineRuntime::handleChannelRemove, R"({"channelId":2})").error.message, "Channel id is unknown");
  EXPECT_EQ(e.call(&EngineRuntime::handleChannelSetMute, R"({"channelId":2,"muted":true})").error.code, "NOT_FOUND");
  e.block();
  EXPECT_EQ(e.rt->processingClient.channelCount(), 126u);
}

TEST(ChannelCommands, ListShowsTheLiveInputChannelAndItsMeters) {
  Runtime e;
  const char* initial =
      R"({"deviceInputChannels":0,"deviceInputPeaks":[],"channels":[{"channelId":1,"sourceType":"live_instrument","generation":0,"muted":false,"gain":1.000000,"declaredInputOffset":0,"declaredInputCount":2,"inputChannelRead":-1,"inputChannelsAvailable":0,"inputPeak":0.000000,"hasFallbackInstrument":false}]})";
  EXPECT_EQ(e.call(&EngineRuntime::handleChannelList).payload, initial);
  ASSERT_TRUE(e.call(&EngineRuntime::handleChannelSetGain, R"({"channelId":1,"gainMilli":5000})").ok);
  e.il.assign(64, 0.25f);
  std::vector<float> l(64), r(64), il(64, 0.25f), ir(64, -0.5f);
  float* out[2] = {l.data(), r.data()};
  float* in[2] = {il.data(), ir.data()};
  e.rt->processingClient.process(AudioBufferView(in, 2, 64), AudioBufferView(out, 2, 64));
  EXPECT_EQ(
      e.call(&EngineRuntime::handleChannelList).payload,
      R"({"deviceInputChannels":2,"deviceInputPeaks":[0.250000,0.500000],"channels":[{"channelId":1,"sourceType":"live_instrument","generation":0,"muted":false,"gain":4.000000,"declaredInputOffset":0,"declaredInputCount":2,"inputChannelRead":0,"inputChannelsAvailable":2,"inputPeak":0.500000,"hasFallbackInstrument":false}]})");
  EXPECT_NE(e.log().find(R"("gain":4.000000)"), std::string::npos);
}

TEST(MixCommands, StatusAndResetAcrossBlocks) {
  Runtime e;
  const char* fresh =
      R"({"mixedChannelCount":0,"audibleChannelCount":0,"appliedHeadroomGain":1.000000,"headroomExponent":0.420000,"tabPlaybackTrim":1.000000,"masterCalibrationTrim":2.000000,"masterGain":1.000000,"lastBlock":{"preHeadroomPeak":0.000000,"postMasterPeak":0.000000},"sinceReset":{"preHeadroomPeakMax":0.000000,"postMasterPeakMax":0.000000,"preHeadroomRms":0.000000,"postMasterRms":0.000000,"blocks":0,"outputPeakMax":0.000000,"limiterGainMin":1.000000}})";
  EXPECT_EQ(e.call(&EngineRuntime::handleMixStatus).payload, fresh);
  EXPECT_EQ(e.call(&EngineRuntime::handleMixPolicySet, R"({"headroomExponentMilli":2000})").payload,
            R"({"tabPlaybackTrim":1.000000,"headroomExponent":1.000000,"masterCalibrationTrim":2.000000})");
  for (int i = 0; i < 5; ++i) e.block();
  const auto before = e.call(&EngineRuntime::handleMixStatus, R"({"reset":true})").payload;
  EXPECT_NE(before.find(R"("mixedChannelCount":1)"), std::string::npos);
  EXPECT_NE(before.find(R"("blocks":5)"), std::string::npos);
  EXPECT_EQ(e.call(&EngineRuntime::handleMixStatus, R"({"reset":true})").payload, before);
  e.block();
  EXPECT_NE(e.call(&EngineRuntime::handleMixStatus).payload.find(R"("blocks":1)"), std::string::npos);

  EXPECT_TRUE(e.call(&EngineRuntime::handleMasterGainSet, R"({"gainMilli":0})").ok);
  EXPECT_EQ(e.rt->processingClient.masterGain(), 0.0f);
  e.call(&EngineRuntime::handleChannelRemove, R"({"channelId":1})");
  const auto gain = e.rt->handleLiveInputSet("engine.input_gain.set", [] {
    IPC::CommandRequest r;
    r.payload = R"({"gainMilli":750})";
    return r;
  }());
  EXPECT_EQ(gain.error.message, "Live instrument channel is not available");
  EXPECT_NE(e.log().find(R"("event":"engine.input_gain.set")"), std::string::npos);
}
