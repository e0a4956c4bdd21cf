// The playback, channel and mix commands through the real engine process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "EngineProcess.h"
#include "ReplyLines.h"
#include "ipc/CommandResult.h"

using VELMOR::TEST::EngineProcess;

namespace {

std::string req(const std::string& id, const std::string& cmd, const std::string& payload = "{}") {
  return R"({"type":"request","id":")" + id + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

}  // namespace

TEST(PlaybackProcess, RepliesAndPayloadErrors) {
  struct Case {
    std::string cmd, payload, response;
  };
  // With no stream the engine's idle poll may already have applied a command when its reply reads
  // the state, so a queued command's reply is checked for being queued alone.
  const std::string queued = "~queued";
  const Case cases[] = {
      {"transport.tick_to_sample", R"({"tickPosition":960})", R"({"samplePosition":24000})"},
      {"transport.sample_to_tick", R"({"samplePosition":24000})", R"({"tickPosition":960})"},
      {"transport.tick_to_sample", R"({"tickPosition":-1})", "!payload.tickPosition must be a non-negative integer"},
      {"transport.sample_to_tick", "{}", "!payload.samplePosition must be a non-negative integer"},
      {"transport.play", "{}", queued},
      {"transport.pause", "{}", queued},
      {"transport.seek_samples", R"({"samplePosition":"5"})", "!payload.samplePosition is required"},
      {"transport.seek_ticks", R"({"tickPosition":-1})", "!payload.tickPosition must not be negative"},
      {"transport.seek_ticks", R"({"tickPosition":"5"})", "!payload.tickPosition is required"},
      {"transport.set_tempo", "{}", "!payload.tempoMilliBpm is required"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":0})", "!payload.tempoMilliBpm must be a positive integer"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":1,"tickPositions":[0]})",
       "!tickPositions and tempoMilliBpms must be supplied together"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":1,"tickPositions":[0,960],"tempoMilliBpms":[120000]})",
       "!tickPositions and tempoMilliBpms must be non-empty and the same length"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":1,"tickPositions":[],"tempoMilliBpms":[]})",
       "!tickPositions and tempoMilliBpms must be non-empty and the same length"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":1,"tickPositions":[0],"tempoMilliBpms":[4294967296]})",
       "!every tempoMilliBpms entry must be a positive 32-bit integer"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":1,"tickPositions":[5],"tempoMilliBpms":[60000]})",
       "!tickPositions must start at 0 and increase"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":1,"tickPositions":[0,"x"],"tempoMilliBpms":[1,2]})",
       "!tickPositions and tempoMilliBpms must be arrays of at most 65536 unsigned integers"},
      {"transport.load_tempo_map",
       R"({"tempoMilliBpm":90000,"tickPositions":[0,960,480],"tempoMilliBpms":[60000,90000,30000]})",
       R"({"revision":3,"sampleRate":48000,"ticksPerQuarter":960,"points":3,"tempoMilliBpm":60000})"},
      {"transport.load_tempo_map", R"({"tempoMilliBpm":120000,"sampleRate":44100,"ticksPerQuarter":480})",
       R"({"revision":4,"sampleRate":44100,"ticksPerQuarter":480,"points":1,"tempoMilliBpm":120000})"},
      {"transport.set_loop_range", R"({"enabled":true,"startTick":1920})",
       "!payload.endTick must be a non-negative integer"},
      {"transport.set_loop_range", R"({"startTick":1920,"endTick":960})", "!payload.enabled is required"},
      {"transport.set_loop_range", R"({"enabled":true,"startTick":1920,"endTick":960})", "{}"},
      {"metronome.configure", R"({"enabled":"yes"})", "!payload.enabled is required"},
      {"metronome.configure", R"({"enabled":true,"countInBars":2,"sound":"Bell"})",
       R"({"enabled":true,"countInBars":2})"},
      {"metronome.set_grid", R"({"startTicks":[0,3840,3840],"ticksPerBeat":[960,960,960],"beatsPerBar":[4,4,4]})",
       "!startTicks must strictly increase"},
      {"metronome.set_grid", R"({"startTicks":[0],"ticksPerBeat":[960]})",
       "!startTicks, ticksPerBeat and beatsPerBar must all be supplied"},
      {"metronome.set_grid", R"({"startTicks":[0],"ticksPerBeat":[960,480],"beatsPerBar":[4]})",
       "!the three arrays must be non-empty and the same length"},
      {"metronome.set_grid", R"({"startTicks":[0,1920],"ticksPerBeat":[960,0],"beatsPerBar":[4,0]})",
       R"({"segments":2})"},
      {"channel.add_live_instrument", R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":0})",
       "!payload.inputChannelCount must be a positive integer"},
      {"channel.add_live_instrument", R"({"inputChannelOffset":0,"inputChannelCount":1})",
       "!payload.inputDeviceId is required"},
      {"channel.add_midi_tab_track", R"({"tabTrackId":3,"midiChannel":1,"tempoMapRevision":0,"routingRevision":0})",
       R"({"channelId":2,"sourceType":"midi_tab_track"})"},
      {"channel.add_midi_tab_track", R"({"tabTrackId":3,"midiChannel":1,"tempoMapRevision":0})",
       "!payload.routingRevision is required"},
      {"channel.add_live_instrument", R"({"inputDeviceId":0,"inputChannelOffset":2,"inputChannelCount":1})",
       R"({"channelId":3,"sourceType":"live_instrument"})"},
      {"channel.set_gain", R"({"channelId":2,"gainMilli":-1})", "!payload.gainMilli is required"},
      {"channel.set_gain", R"({"channelId":2,"gainMilli":5000})", "{}"},
      {"channel.set_pan", R"({"channelId":2,"panMilli":250})", "{}"},
      {"channel.set_pan", R"({"channelId":2})", "!payload.panMilli is required"},
      {"channel.set_mute", R"({"channelId":9,"muted":true})", "#NOT_FOUND#Channel id is unknown"},
      {"channel.remove", R"({})", "!payload.channelId is required"},
      {"channel.remove", R"({"channelId":3})", "{}"},
      {"channel.remove", R"({"channelId":3})", "#NOT_FOUND#Channel id is unknown"},
      {"engine.input_pan.set", R"({"panMilli":-2500})", "{}"},
      {"engine.input.set_muted", R"({"muted":true})", R"({"muted":true})"},
      {"engine.master_gain.set", R"({"gainMilli":5000})", "{}"},
      {"engine.mix_policy.set", R"({"headroomExponentMilli":"5"})",
       "!payload must carry tabPlaybackTrimMilli, headroomExponentMilli and/or masterTrimMilli"},
      {"engine.mix_policy.set", R"({"headroomExponentMilli":2000})",
       R"({"tabPlaybackTrim":1.000000,"headroomExponent":1.000000,"masterCalibrationTrim":2.000000})"},
      {"midi.schedule.load_test_note", R"({"samplePosition":-1,"status":144,"channel":0,"data1":60,"data2":100})",
       "!payload.samplePosition must be a non-negative integer"},
      {"midi.schedule.load_test_note", R"({"samplePosition":0,"status":256,"channel":0,"data1":60,"data2":100})",
       "!payload.status must be 0-255"},
      {"midi.schedule.load_test_note", R"({"samplePosition":0,"status":144,"channel":16,"data1":60,"data2":100})",
       "!payload.channel must be 0-15"},
      {"midi.schedule.load_test_note", R"({"samplePosition":0,"status":144,"channel":0,"data1":128,"data2":100})",
       "!payload.data1 must be 0-127"},
      {"midi.schedule.load_test_note", R"({"samplePosition":0,"status":144,"channel":0,"data1":60})",
       "!payload.data2 must be 0-127"},
      {"midi.schedule.load_test_note", R"({"samplePosition":4800,"status":144,"channel":0,"data1":60,"data2":100})",
       R"({"queued":true})"},
      {"channel.load_instrument", R"({"channelId":2,"instrument":"gm/x.sf2"})",
       "#NOT_FOUND#Instrument could not be loaded: gm/x.sf2"},
  };
  EngineProcess engine;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "p" + std::to_string(n++);
    std::string expected;
    if (c.response[0] == '!') {
      expected = errorLine(id, "INVALID_ARGUMENT", c.response.substr(1));
    } else if (c.response[0] == '#') {
      const auto split = c.response.find('#', 1);
      expected = errorLine(id, c.response.substr(1, split - 1), c.response.substr(split + 1));
    } else {
      expected = okLine(id, c.response);
    }
    std::string line = req(id, c.cmd, c.payload);
    if (c.cmd == "channel.load_instrument") line.insert(1, R"("class":"heavy",)");
    if (c.response == "~queued") {
      const auto reply = nlohmann::json::parse(engine.request(line));
      EXPECT_EQ(reply["ok"], true) << c.cmd;
      EXPECT_EQ(reply["payload"]["queued"], true) << c.cmd;
      EXPECT_TRUE(reply["payload"]["state"].is_object()) << c.cmd;
      continue;
    }
    EXPECT_EQ(engine.request(line), expected) << c.cmd << " " << c.payload;
  }
  // No stream runs, yet the engine's idle poll takes the test note in.
  bool taken = false;
  for (int i = 0; i < 6000 && !taken; ++i) {
    const auto status = nlohmann::json::parse(engine.request(req("s" + std::to_string(i), "midi.schedule.status")));
    taken = status["payload"]["queuedEvents"] == 1;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(taken);
  const auto list = nlohmann::json::parse(engine.request(req("l", "channel.list")));
  const auto& channels = list["payload"]["channels"];
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]["muted"], true);
  EXPECT_EQ(channels[1]["channelId"], 2);
  EXPECT_EQ(channels[1]["sourceType"], "midi_tab_track");
  EXPECT_DOUBLE_EQ(channels[1]["gain"].get<double>(), 4.0);
  EXPECT_EQ(channels[1]["hasFallbackInstrument"], true);  // the default instrument stays after the failed load

  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  for (
      const char* event :
      {R"("event":"transport.play.queued")", R"("event":"metronome.grid.loaded")", R"("event":"channel.set_pan")",
       R"("pan":0.250000)", R"("event":"mix.policy.set")", R"("event":"engine.master_gain.set")",
       R"({"gain":4.000000})", R"("event":"transport.set_loop_range.queued")",
       R"("event":"midi.schedule.load_test_note.queued","command":"midi.schedule.load_test_note","payload":{"samplePosition":4800})"}) {
    EXPECT_NE(log.find(event), std::string::npos) << event;
  }
}

// A tempo array that is there but cannot be read is refused, whatever is wrong
// with it, and the loaded map stays as it was: taking such an array as absent
// would answer ok and reset the map to one tempo.
TEST(PlaybackProcess, UnreadableTempoArraysAreRefusedAndLeaveTheMap) {
  const char* refusals[] = {
      R"({"tempoMilliBpm":120000,"tickPositions":[0,960},"tempoMilliBpms":[60000,120000]})",
      R"({"tempoMilliBpm":120000,"tickPositions":,"tempoMilliBpms":[60000]})",
      R"({"tempoMilliBpm":120000,"tickPositions":[0],"tempoMilliBpms":})",
      R"({"tempoMilliBpm":120000,"tickPositions":[0],"tempoMilliBpms":[60000})",
      R"({"tempoMilliBpm":120000,"tickPositions":"0,960","tempoMilliBpms":[60000,120000]})",
      R"({"tempoMilliBpm":120000,"tickPositions":null,"tempoMilliBpms":null})",
      R"({"tempoMilliBpm":120000,"tickPositions":[0,960],"tempoMilliBpms":{"0":60000}})",
      R"({"tempoMilliBpm":120000,"tickPositions":[0,960,],"tempoMilliBpms":[60000,120000]})",
      R"({"tempoMilliBpm":120000,"tickPositions":[0,960],"tempoMilliBpms":[60000,-5]})",
      R"({"tempoMilliBpm":120000,"tickPositions":[0,960],"tempoMilliBpms":[60000,1.5]})",
  };
  EngineProcess engine;
  // Quarter 1 at 60 BPM, then 120 BPM: tick 1920 is at 1 s + 0.5 s.
  ASSERT_EQ(
      engine.request(req("load", "transport.load_tempo_map",
                         R"({"tempoMilliBpm":120000,"tickPositions":[0,960],"tempoMilliBpms":[60000,120000]})")),
      okLine("load", R"({"revision":3,"sampleRate":48000,"ticksPerQuarter":960,"points":2,"tempoMilliBpm":60000})"));
  const std::string converted = okLine("c", R"({"samplePosition":72000})");
  ASSERT_EQ(engine.request(req("c", "transport.tick_to_sample", R"({"tickPosition":1920})")), converted);
  int n = 0;
  for (const char* payload : refusals) {
    const std::string id = "r" + std::to_string(n++);
    EXPECT_EQ(engine.request(req(id, "transport.load_tempo_map", payload)),
              errorLine(id, "INVALID_ARGUMENT",
                        "tickPositions and tempoMilliBpms must be arrays of at most 65536 unsigned integers"))
        << payload;
  }
  EXPECT_EQ(engine.request(req("c", "transport.tick_to_sample", R"({"tickPosition":1920})")), converted);
  const auto status = nlohmann::json::parse(engine.request(req("s", "transport.status")));
  EXPECT_EQ(status["payload"]["state"]["tempoMapRevision"], 3);
}
