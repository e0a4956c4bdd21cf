// What each forwarding command writes to the engine: the engine command, its
// class and the payload text exactly (key order, left-out keys, rounding,
// clamps), and that the engine's reply comes back unchanged as the data.
#include "CommandFixture.h"

using namespace VELMOR::TEST;

TEST_F(CommandTest, EachCommandSendsItsExactRequest) {
  struct Case {
    const char* command;
    const char* args;
    const char* request;  // "<class> <cmd> <payload>"
  };
  const Case cases[] = {
      {"transport_play", "{}", R"(control transport.play {})"},
      {"transport_play", "[1,2]", R"(control transport.play {})"},  // a bytes payload is not read
      {"transport_pause", "null", R"(control transport.pause {})"},
      {"transport_stop", "{}", R"(control transport.stop {})"},
      {"transport_seek", R"({"samplePosition":0})", R"(control transport.seek_samples {"samplePosition":0})"},
      {"transport_seek_ticks", R"({"tickPosition":9007199254740993})",
       R"(control transport.seek_ticks {"tickPosition":9007199254740993})"},
      {"transport_tick_to_sample", R"({"tickPosition":0})", R"(control transport.tick_to_sample {"tickPosition":0})"},
      {"transport_set_loop_range", R"({"startTick":5,"endTick":10,"enabled":true})",
       R"(control transport.set_loop_range {"enabled":true,"endTick":10,"startTick":5})"},
      {"transport_set_loop_range", R"({"startTick":10,"endTick":5,"enabled":false})",
       R"(control transport.set_loop_range {"enabled":false,"endTick":5,"startTick":10})"},
      // A range that does not end after its start is the engine's to keep (it never wraps).
      {"transport_set_loop_range", R"({"startTick":10,"endTick":5,"enabled":true})",
       R"(control transport.set_loop_range {"enabled":true,"endTick":5,"startTick":10})"},
      {"transport_set_loop_range", R"({"startTick":7,"endTick":7,"enabled":true})",
       R"(control transport.set_loop_range {"enabled":true,"endTick":7,"startTick":7})"},
      {"transport_set_tempo", R"({"bpm":120})", R"(control transport.set_tempo {"tempoMilliBpm":120000})"},
      {"transport_set_tempo", R"({"bpm":120.5,"tempoScale":null})",
       R"(control transport.set_tempo {"tempoMilliBpm":120500})"},
      {"transport_set_tempo", R"({"bpm":99.9995})", R"(control transport.set_tempo {"tempoMilliBpm":100000})"},
      {"transport_set_tempo", R"({"bpm":0.5})", R"(control transport.set_tempo {"tempoMilliBpm":1000})"},
      {"transport_set_tempo", R"({"bpm":5000000})", R"(control transport.set_tempo {"tempoMilliBpm":4294967295})"},
      {"transport_set_tempo", R"({"bpm":120,"tempoScale":1.5})",
       R"(control transport.set_tempo {"tempoMilliBpm":120000,"tempoScaleMilli":1500})"},
      {"transport_set_tempo", R"({"bpm":120,"tempoScale":0.0004})",
       R"(control transport.set_tempo {"tempoMilliBpm":120000,"tempoScaleMilli":1})"},
      {"transport_set_tempo", R"({"bpm":120,"tempoScale":-1})",
       R"(control transport.set_tempo {"tempoMilliBpm":120000})"},
      {"transport_set_tempo", R"({"bpm":120,"tempoScale":0})",
       R"(control transport.set_tempo {"tempoMilliBpm":120000})"},
      {"metronome_configure", R"({"enabled":true})", R"(control metronome.configure {"enabled":true})"},
      {"metronome_configure",
       R"({"enabled":true,"sound":"bell","accentFirstBeat":true,"accentGain":1.2,"beatGain":0.8,"countInBars":1})",
       R"(control metronome.configure {"accentFirstBeat":true,"accentGainMilli":1200,"beatGainMilli":800,"countInBars":1,"enabled":true,"sound":"bell"})"},
      {"metronome_configure", R"({"enabled":false,"accentGain":4.5,"beatGain":0.0005,"sound":"wood"})",
       R"(control metronome.configure {"accentGainMilli":4000,"beatGainMilli":1,"enabled":false,"sound":"wood"})"},
      {"metronome_configure", R"({"enabled":true,"accentGain":0.0004,"beatGain":-0.0})",
       R"(control metronome.configure {"accentGainMilli":0,"beatGainMilli":0,"enabled":true})"},
      {"metronome_set_grid", R"({"startTicks":[960,0],"ticksPerBeat":[0,480],"beatsPerBar":[4,3]})",
       R"(control metronome.set_grid {"beatsPerBar":[4,3],"startTicks":[960,0],"ticksPerBeat":[0,480]})"},
      {"midi_schedule_status", "{}", R"(control midi.schedule.status {})"},
      {"midi_schedule_channel_status", "{}", R"(control midi.schedule.channel_status {})"},
      {"add_live_instrument_channel", R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":2})",
       R"(control channel.add_live_instrument {"inputChannelCount":2,"inputChannelOffset":0,"inputDeviceId":0})"},
      {"add_midi_tab_track_channel", R"({"tabTrackId":3,"midiChannel":9,"tempoMapRevision":1,"routingRevision":2})",
       R"(control channel.add_midi_tab_track {"midiChannel":9,"routingRevision":2,"tabTrackId":3,"tempoMapRevision":1})"},
      {"channel_load_instrument", R"({"channelId":4,"instrument":""})",
       R"(heavy channel.load_instrument {"channelId":4,"instrument":""})"},
      {"remove_channel", R"({"channelId":0})", R"(control channel.remove {"channelId":0})"},
      {"list_channels", "{}", R"(control channel.list {})"},
      {"set_channel_mute", R"({"channelId":3,"muted":true,"extra":1})",
       R"(control channel.set_mute {"channelId":3,"muted":true})"},
      {"set_channel_gain", R"({"channelId":1,"gain":1})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":1000})"},
      {"set_channel_gain", R"({"channelId":1,"gain":0.0005})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":1})"},
      {"set_channel_gain", R"({"channelId":1,"gain":0.0015})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":2})"},
      {"set_channel_gain", R"({"channelId":1,"gain":1.0005})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":1000})"},
      {"set_channel_gain", R"({"channelId":1,"gain":4.2})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":4000})"},
      {"set_channel_gain", R"({"channelId":1,"gain":3.4028235e38})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":4000})"},  // the largest float stays finite
      {"set_channel_gain", R"({"channelId":1,"gain":-0.0})",
       R"(control channel.set_gain {"channelId":1,"gainMilli":0})"},
      {"set_channel_pan", R"({"channelId":2,"pan":-0.25})",
       R"(control channel.set_pan {"channelId":2,"panMilli":-250})"},
      {"set_channel_pan", R"({"channelId":2,"pan":-0.0005})",
       R"(control channel.set_pan {"channelId":2,"panMilli":-1})"},
      {"set_channel_pan", R"({"channelId":2,"pan":1.5})", R"(control channel.set_pan {"channelId":2,"panMilli":1000})"},
      {"set_channel_pan", R"({"channelId":2,"pan":-2})", R"(control channel.set_pan {"channelId":2,"panMilli":-1000})"},
      {"set_master_gain", R"({"gain":0.5})", R"(control engine.master_gain.set {"gainMilli":500})"},
      {"set_master_gain", R"({"gain":5})", R"(control engine.master_gain.set {"gainMilli":4000})"},
      {"set_instrument_input_gain", R"({"gain":1.0005})", R"(control engine.input_gain.set {"gainMilli":1000})"},
      {"set_instrument_input_pan", R"({"pan":0.3333333})", R"(control engine.input_pan.set {"panMilli":333})"},
      {"set_instrument_input_pan", R"({"pan":7})", R"(control engine.input_pan.set {"panMilli":1000})"},
      {"set_input_muted", R"({"muted":true})", R"(control engine.input.set_muted {"muted":true})"},
      {"get_engine_mix_status", R"({"reset":null})", R"(control engine.mix_status {"reset":false})"},
      {"get_engine_mix_status", R"({"reset":true})", R"(control engine.mix_status {"reset":true})"},
      {"set_engine_mix_policy", R"({"masterTrimMilli":1200})",
       R"(control engine.mix_policy.set {"masterTrimMilli":1200})"},
      {"set_engine_mix_policy", R"({"headroomExponentMilli":null})", R"(control engine.mix_policy.set {})"},
      {"set_engine_mix_policy", R"({"tabPlaybackTrimMilli":9000,"headroomExponentMilli":5,"masterTrimMilli":7})",
       R"(control engine.mix_policy.set {"headroomExponentMilli":5,"masterTrimMilli":7,"tabPlaybackTrimMilli":9000})"},
      {"refresh_audio_config", "{}", R"(control engine.refresh_audio_config {})"},
      {"get_plugin_diagnostics", "{}", R"(control plugin.diagnostics {})"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const json args = json::parse(c.args);
    const Answer a = call(c.command, args, args.is_array());
    ASSERT_TRUE(a.handled);
    ASSERT_TRUE(a.ok) << a.value;
    const auto lines = requestLines(tree_);
    ASSERT_EQ(lines.size(), seen + 1);
    EXPECT_EQ(lines.back(), c.request);
    seen = lines.size();
    // The fake engine echoes the request: the data is its payload, unchanged.
    EXPECT_EQ(a.value["status"], "ok");
    EXPECT_EQ(a.value["data"]["payload"], json::parse(payloadText(tree_.received().back())));
  }
}

TEST_F(CommandTest, SetInputMutedIsKeptAndReplayedFirstAfterARestart) {
  ASSERT_TRUE(call("set_input_muted", {{"muted", true}}).ok);
  killEngine(*manager_);
  ASSERT_EQ(call("list_channels").value["status"], "ok");
  const auto lines = requestLines(tree_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], R"(control engine.input.set_muted {"muted":true})");
  EXPECT_EQ(lines[2], R"(control channel.list {})");
}

TEST_F(CommandTest, EngineErrorsComeBackAsTheErrorEnvelope) {
  restart(
      "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false,\"error\":{\"code\":\"BUSY\",\"message\":"
      "\"Transport command queue is full\"}}\n");
  const Answer a = call("transport_play");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value["status"], "error");
  EXPECT_EQ(a.value["error"]["technical_message"], "Transport command queue is full") << a.value;
}

TEST_F(CommandTest, LocalCommandsAnswerWithoutTheEngine) {
  ::setenv("VELMOR_ENGINE_MODE", "  Force\n", 1);
  ::setenv("VELMOR_ENGINE_ARTICULATIONS", "TRUE", 1);
  const Answer mode = call("get_engine_mode", "ignored");
  ::setenv("VELMOR_ENGINE_MODE", "off", 1);  // resolved once: later changes are not seen
  EXPECT_EQ(call("get_engine_mode").value, mode.value);
  ::unsetenv("VELMOR_ENGINE_MODE");
  ::unsetenv("VELMOR_ENGINE_ARTICULATIONS");
  const std::string folder = std::filesystem::path(testLogDir()).parent_path().string();
  EXPECT_EQ(mode.value.dump(), json({{"status", "ok"},
                                     {"data",
                                      {{"mode", "force"},
                                       {"source", "env VELMOR_ENGINE_MODE=  Force\n"},
                                       {"envVar", "VELMOR_ENGINE_MODE"},
                                       {"filePath", folder + "/engine-mode.txt"},
                                       {"articulations", "on"},
                                       {"articulationsSource", "env VELMOR_ENGINE_ARTICULATIONS=TRUE"},
                                       {"articulationsEnvVar", "VELMOR_ENGINE_ARTICULATIONS"},
                                       {"articulationsFilePath", folder + "/engine-articulations.txt"}}}})
                                   .dump());
  const auto lines = initLines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "engine articulations: on (from env VELMOR_ENGINE_ARTICULATIONS=TRUE)"),
      lines.end());

  EXPECT_EQ(call("is_primary_mouse_pressed", {{"x", 1}}).value, json(true));  // bare, no envelope
  services_.primary_mouse_pressed = [] { return false; };
  EXPECT_EQ(call("is_primary_mouse_pressed").value, json(false));
  EXPECT_EQ(call("greet", {{"name", "Ana"}}).value,
            json({{"status", "ok"}, {"data", {{"message", "Hello, Ana! You've been greeted from C++!"}}}}));
  vendors_.record("/p/A.vst3", "Maker");
  EXPECT_EQ(call("get_plugin_vendor", {{"path", " /p/A.vst3\t"}}).value["data"], json({{"vendor", "Maker"}}));
  EXPECT_EQ(call("get_plugin_vendor", {{"path", "/p/a.vst3"}}).value["data"], json({{"vendor", nullptr}}));
  EXPECT_TRUE(tree_.received().empty());
}

TEST_F(CommandTest, AsynchronousCommandsDecodeInTheirTask) {
  std::function<void()> task;
  services_.spawn = [&task](std::function<void()> t) { task = std::move(t); };
  Answer answer;
  velmor::commands::CommandCall call;
  call.name = "load_channel_plugin";
  call.args = {{"channelId", 1}};
  call.answer = [&answer](bool ok, json value) {
    answer.ok = ok;
    answer.value = std::move(value);
  };
  ASSERT_TRUE(velmor::commands::dispatch(std::move(call), services_));
  EXPECT_TRUE(answer.value.is_null());  // the handler returned before any decoding
  ASSERT_TRUE(task);
  task();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "invalid args `path` for command `load_channel_plugin`: command load_channel_plugin "
            "missing required key path");
}
