// Calls that fail before they reach the engine: names that are not known, arguments
// that cannot be read (a rejection with a text) and the commands' own checks (the
// VAL_001 envelope). None of them starts or contacts the engine.
#include "CommandFixture.h"

using namespace VELMOR::TEST;

namespace {

std::string argText(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

}  // namespace

TEST_F(CommandTest, UnknownNamesAreDeclined) {
  for (const char* name : {"Transport_play", "transport_play ", "gree", "set_instrument_plugin_enabledx", "",
                           "transport", "TRANSPORT_PLAY"}) {
    const Answer a = call(name);
    EXPECT_FALSE(a.handled) << name;
  }
  EXPECT_TRUE(call("greet", {{"name", "x"}}).handled);
  EXPECT_TRUE(call("set_instrument_plugin_enabled", {{"path", ""}, {"enabled", true}}).handled);
  EXPECT_TRUE(tree_.received().empty());
}

TEST_F(CommandTest, UndecodableArgumentsAreRejectedWithTheirText) {
  struct Case {
    const char* command;
    const char* args;
    bool bytes;
    std::string text;
  };
  const Case cases[] = {
      {"set_channel_mute", "{}", false,
       argText("channelId", "set_channel_mute", "command set_channel_mute missing required key channelId")},
      {"set_channel_mute", R"({"channelId":3})", false,
       argText("muted", "set_channel_mute", "command set_channel_mute missing required key muted")},
      {"set_channel_mute", R"({"channelId":-1,"muted":true})", false,
       argText("channelId", "set_channel_mute", "invalid value: integer `-1`, expected u32")},
      {"set_channel_mute", R"({"channelId":3.0,"muted":true})", false,
       argText("channelId", "set_channel_mute", "invalid type: floating point `3.0`, expected u32")},
      {"set_channel_mute", R"({"channelId":3,"muted":"true"})", false,
       argText("muted", "set_channel_mute", "invalid type: string \"true\", expected a boolean")},
      {"remove_channel", R"({"channelId":4294967296})", false,
       argText("channelId", "remove_channel", "invalid value: integer `4294967296`, expected u32")},
      {"remove_channel", R"({"channelId":null})", false,
       argText("channelId", "remove_channel", "invalid type: null, expected u32")},
      {"remove_channel", R"({"channelId":1e3})", false,
       argText("channelId", "remove_channel", "invalid type: floating point `1000.0`, expected u32")},
      {"get_engine_mix_status", R"({"reset":"yes"})", false,
       argText("reset", "get_engine_mix_status", "invalid type: string \"yes\", expected a boolean")},
      {"get_engine_mix_status", R"({"reset":1})", false,
       argText("reset", "get_engine_mix_status", "invalid type: integer `1`, expected a boolean")},
      {"get_engine_mix_status", "[]", true,
       argText("reset", "get_engine_mix_status",
               "command get_engine_mix_status expected a value for key reset but the IPC call used a bytes payload")},
      {"set_engine_mix_policy", R"({"tabPlaybackTrimMilli":-5})", false,
       argText("tabPlaybackTrimMilli", "set_engine_mix_policy", "invalid value: integer `-5`, expected u32")},
      {"transport_seek", R"({"samplePosition":1.5})", false,
       argText("samplePosition", "transport_seek", "invalid type: floating point `1.5`, expected i64")},
      {"transport_set_loop_range", R"({"startTick":1,"enabled":true})", false,
       argText("endTick", "transport_set_loop_range", "command transport_set_loop_range missing required key endTick")},
      {"transport_set_tempo", R"({"bpm":"120"})", false,
       argText("bpm", "transport_set_tempo", "invalid type: string \"120\", expected f64")},
      {"metronome_configure", R"({"enabled":true,"countInBars":1.5})", false,
       argText("countInBars", "metronome_configure", "invalid type: floating point `1.5`, expected u32")},
      {"metronome_set_grid", R"({"startTicks":[0,-1],"ticksPerBeat":[],"beatsPerBar":[]})", false,
       argText("startTicks", "metronome_set_grid", "invalid value: integer `-1`, expected u64")},
      {"apply_audio_driver_config", R"({"driverIndex":0})", false,
       argText("driverIndex", "apply_audio_driver_config", "invalid type: integer `0`, expected a string")},
      {"apply_audio_driver_config", R"({"driverIndex":"0","sampleRate":48000})", false,
       argText("sampleRate", "apply_audio_driver_config", "invalid type: integer `48000`, expected a string")},
      {"send_track_midi_schedule",
       R"({"channelId":1,"tempoMilliBpm":120000,"ticksPerQuarter":960,"events":[[0,300,0,60,100]]})", false,
       argText("events", "send_track_midi_schedule", "invalid value: integer `300`, expected u8")},
      {"send_track_midi_schedule",
       R"({"channelId":1,"tempoMilliBpm":120000,"ticksPerQuarter":960,"events":[{"tickPosition":0,"status":144}]})",
       false, argText("events", "send_track_midi_schedule", "missing field `channel`")},
      {"greet", "{}", false, argText("name", "greet", "command greet missing required key name")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const Answer a = call(c.command, json::parse(c.args), c.bytes);
    ASSERT_TRUE(a.handled);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, json(c.text));
  }
  EXPECT_TRUE(tree_.received().empty());
  EXPECT_TRUE(events("engine.ensure_started.begin").empty());
}

TEST_F(CommandTest, FailedChecksAnswerTheirValidationErrorWithoutStartingTheEngine) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;
    const char* params;
    const char* message;
  };
  const Case cases[] = {
      {"transport_seek", R"({"samplePosition":-1})", "error.validation.invalid_sample_position",
       R"({"samplePosition":-1})", "samplePosition must be a non-negative integer"},
      {"transport_tick_to_sample", R"({"tickPosition":-5})", "error.validation.invalid_tick_position",
       R"({"tickPosition":-5})", "tickPosition must be a non-negative integer"},
      {"transport_seek_ticks", R"({"tickPosition":-1})", "error.validation.invalid_tick_position",
       R"({"tickPosition":-1})", "tickPosition must be a non-negative integer"},
      {"transport_set_loop_range", R"({"startTick":-1,"endTick":20,"enabled":false})",
       "error.validation.invalid_loop_range", R"({"endTick":20,"startTick":-1})",
       "startTick/endTick must be non-negative integers"},
      {"transport_set_tempo", R"({"bpm":0})", "error.validation.invalid_tempo", R"({"bpm":0.0})",
       "bpm must be a finite positive number"},
      {"transport_set_tempo", R"({"bpm":-3})", "error.validation.invalid_tempo", R"({"bpm":-3.0})",
       "bpm must be a finite positive number"},
      {"metronome_configure", R"({"enabled":true,"accentGain":-0.5})", "error.validation.invalid_gain",
       R"({"accentGain":-0.5})", "accentGain must be a finite non-negative number"},
      {"metronome_configure", R"({"enabled":true,"beatGain":-1})", "error.validation.invalid_gain",
       R"({"beatGain":-1.0})", "beatGain must be a finite non-negative number"},
      {"metronome_set_grid", R"({"startTicks":[],"ticksPerBeat":[1],"beatsPerBar":[1]})", "error.validation.no_events",
       "null", "startTicks must not be empty"},
      {"metronome_set_grid", R"({"startTicks":[0,1,2],"ticksPerBeat":[1,1],"beatsPerBar":[1,1,1]})",
       "error.validation.invalid_argument", R"({"beatsPerBar":3,"startTicks":3,"ticksPerBeat":2})",
       "the three arrays must be the same length"},
      {"send_track_midi_schedule", R"({"channelId":0,"tempoMilliBpm":0,"ticksPerQuarter":960,"events":[]})",
       "error.validation.invalid_channel_id", R"({"channelId":0})", "channelId must be non-zero"},
      {"send_track_midi_schedule",
       R"({"channelId":1,"tempoMilliBpm":120000,"ticksPerQuarter":960,"events":[[0,144,0,60,100]],"tickPositions":[0,960],"tempoMilliBpms":[120000]})",
       "error.validation.invalid_tempo_map", R"({"tempoMilliBpms":1,"tickPositions":2})",
       "tickPositions and tempoMilliBpms must have the same length, at most 128"},
      // One list alone is as unpaired as two of different lengths: the single tempo would
      // put the events after the first change at the wrong time.
      {"send_track_midi_schedule",
       R"({"channelId":1,"tempoMilliBpm":120000,"ticksPerQuarter":960,"events":[[0,144,0,60,100]],"tickPositions":[0,960]})",
       "error.validation.invalid_tempo_map", R"({"tempoMilliBpms":0,"tickPositions":2})",
       "tickPositions and tempoMilliBpms must have the same length, at most 128"},
      {"send_track_midi_schedule", R"({"channelId":3,"tempoMilliBpm":0,"ticksPerQuarter":0,"events":[]})",
       "error.validation.invalid_tempo", R"({"tempoMilliBpm":0})", "tempoMilliBpm must be a positive integer"},
      {"send_track_midi_schedule", R"({"channelId":3,"tempoMilliBpm":1,"ticksPerQuarter":0,"events":[]})",
       "error.validation.invalid_ticks_per_quarter", R"({"ticksPerQuarter":0})",
       "ticksPerQuarter must be a positive integer"},
      {"send_track_midi_schedule", R"({"channelId":3,"tempoMilliBpm":1,"ticksPerQuarter":1,"events":[]})",
       "error.validation.no_events", "null", "events must not be empty"},
      // Events the engine would play as another message, channel or note.
      {"send_track_midi_schedule",
       R"({"channelId":3,"tempoMilliBpm":1,"ticksPerQuarter":1,"events":[[0,144,15,127,127],[5,127,0,60,100]]})",
       "error.validation.invalid_midi_event", R"({"field":"status","index":1,"value":127})",
       "events[1].status must be 128-255, got 127"},
      {"send_track_midi_schedule",
       R"({"channelId":3,"tempoMilliBpm":1,"ticksPerQuarter":1,"events":[[0,144,16,60,100]]})",
       "error.validation.invalid_midi_event", R"({"field":"channel","index":0,"value":16})",
       "events[0].channel must be 0-15, got 16"},
      {"send_track_midi_schedule",
       R"({"channelId":3,"tempoMilliBpm":1,"ticksPerQuarter":1,"events":[{"tickPosition":0,"status":128,"channel":0,"data1":128,"data2":0}]})",
       "error.validation.invalid_midi_event", R"({"field":"data1","index":0,"value":128})",
       "events[0].data1 must be 0-127, got 128"},
      {"send_track_midi_schedule",
       R"({"channelId":3,"tempoMilliBpm":1,"ticksPerQuarter":1,"events":[[0,176,0,7,255,0,9]]})",
       "error.validation.invalid_midi_event", R"({"field":"data2","index":0,"value":255})",
       "events[0].data2 must be 0-127, got 255"},
      {"add_live_instrument_channel", R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":0})",
       "error.validation.invalid_input_channel_count", R"({"inputChannelCount":0})",
       "inputChannelCount must be a positive integer"},
      {"set_channel_gain", R"({"channelId":1,"gain":-0.1})", "error.validation.invalid_gain",
       R"({"gain":-0.10000000149011612})", "gain must be a finite non-negative number"},
      {"set_channel_gain", R"({"channelId":1,"gain":1e39})", "error.validation.invalid_gain", R"({"gain":null})",
       "gain must be a finite non-negative number"},
      {"set_channel_gain", R"({"channelId":1,"gain":3.5e38})", "error.validation.invalid_gain", R"({"gain":null})",
       "gain must be a finite non-negative number"},
      {"set_channel_pan", R"({"channelId":1,"pan":1e39})", "error.validation.invalid_pan", R"({"pan":null})",
       "pan must be a finite number"},
      {"set_master_gain", R"({"gain":-1})", "error.validation.invalid_gain", R"({"gain":-1.0})",
       "gain must be a finite non-negative number"},
      {"set_instrument_input_pan", R"({"pan":-1e39})", "error.validation.invalid_pan", R"({"pan":null})",
       "pan must be a finite number"},
      {"get_audio_driver_details", R"({"driverIndex":"-3"})", "error.validation.invalid_input_index",
       R"({"driver_index":"-3"})", "driver index must be numeric"},
      {"apply_audio_driver_config", R"({"driverIndex":" "})", "error.validation.invalid_input_index",
       R"({"driver_index":" "})", "driver index must be numeric"},
      {"apply_audio_driver_config", R"({"driverIndex":"1","inputIndex":"x","inputCount":"2"})",
       "error.validation.invalid_input_index", R"({"inputIndex":"x"})", "inputIndex must be numeric"},
      {"set_instrument_input", R"({"value":"3.0"})", "error.validation.invalid_input_index", R"({"value":"3.0"})",
       "input value must be ASIO driver index"},
      {"remove_instrument_plugin", R"({"path":" \t\u3000"})", "error.validation.plugin_path_required", "null",
       "plugin path is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const Answer a = call(c.command, json::parse(c.args));
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["status"], "error");
    const json& e = a.value["error"];
    EXPECT_EQ(e["code"], "VAL_001");
    EXPECT_EQ(e["i18n_key"], c.key);
    EXPECT_EQ(e["i18n_params"].dump(), json::parse(c.params).dump());
    EXPECT_EQ(e["technical_message"], c.message);
  }
  EXPECT_TRUE(tree_.received().empty());
  EXPECT_TRUE(events("engine.ensure_started.begin").empty());
}

TEST(IndexText, ParsesOnlyPlainUnsignedNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {" 3 ", 3},           {"+3", 3},      {"0007", 7},        {"4294967295", 4294967295u},
      {"\u00a03\u3000", 3}, {"-3", {}},     {"+", {}},          {"++3", {}},
      {"3.0", {}},          {"3 4", {}},    {"4294967296", {}}, {"", {}},
      {"   ", {}},          {"\u0663", {}}, {"3\xff", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(velmor::commands::parse_index_text(c.text), c.value) << c.text;
}
