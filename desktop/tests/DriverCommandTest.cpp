// The audio driver commands against scripted engine states: which requests they
// send in which order, which failures end them, and the records they build from
// what the engine answers.
#include "CommandFixture.h"

using namespace VELMOR::TEST;

namespace {

std::string ok(const std::string& payload) {
  return "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":" + payload + "}\n";
}
std::string fail(const std::string& message = "no") {
  return "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false,\"error\":{\"message\":\"" + message + "\"}}\n";
}
const std::string echo = "next\nreply\n";

std::vector<std::string> commandsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.substr(l.find(' ') + 1, l.rfind(' ') - l.find(' ') - 1));
  return out;
}

}  // namespace

TEST_F(CommandTest, DriverCommandsSendTheirSequenceForEachEngineState) {
  const std::string fiveDrivers =
      R"({"drivers":[{"name":"A","channels":2},{"name":"B"},{"name":"C","channels":2.5},{"name":"D","isDefault":true,"channels":8},{"name":"E","channels":-1}]})";
  struct Case {
    const char* name;
    std::string script;
    const char* command;
    const char* args;
    std::vector<std::string> sent;
    const char* data;  // the reply's data, or the error's technical message after "error: "
  };
  const Case cases[] = {
      {"apply on a running stream",
       ok(R"({"open":true,"started":true})") + echo + echo + ok(R"({"driverIndex":1})"),
       "apply_audio_driver_config",
       R"({"driverIndex":" +1 ","inputCount":"2","sampleRate":null})",
       {"engine.status", "engine.stop", "engine.close", "engine.apply_driver_config", "engine.open", "engine.start"},
       R"({"driverIndex":1})"},
      {"apply on a closed stream",
       ok(R"({"open":false,"started":"yes"})") + ok(R"({"driverName":"X"})"),
       "apply_audio_driver_config",
       R"({"driverIndex":"0"})",
       {"engine.status", "engine.apply_driver_config", "engine.open", "engine.start"},
       R"({"driverName":"X"})"},
      {"apply that names devices hands on the notes of the open",
       ok(R"({"open":false})") + ok(R"({"driverIndex":0,"outputDevice":"USB"})") +
           ok(R"({"sampleRate":48000,"notes":["no output device is named USB",7]})") + echo,
       "apply_audio_driver_config",
       R"({"driverIndex":"0","outputDevice":"USB","inputDevice":""})",
       {"engine.status", "engine.apply_driver_config", "engine.open", "engine.start"},
       R"({"driverIndex":0,"outputDevice":"USB","notes":["no output device is named USB"]})"},
      {"apply whose stop fails",
       ok(R"({"open":true,"started":true})") + fail("stop failed"),
       "apply_audio_driver_config",
       R"({"driverIndex":"0"})",
       {"engine.status", "engine.stop"},
       "error: stop failed"},
      {"ensure on a running stream",
       ok(R"({"open":true,"started":true})") + ok(R"({"again":1})"),
       "ensure_audio_stream_started",
       "{}",
       {"engine.status", "engine.status"},
       R"({"again":1})"},
      {"ensure on an open stream",
       ok(R"({"open":true,"started":false})") + echo + ok(R"({"started":true})"),
       "ensure_audio_stream_started",
       "{}",
       {"engine.status", "engine.start", "engine.status"},
       R"({"started":true})"},
      {"ensure whose start fails",
       ok(R"({})") + echo + fail("start failed"),
       "ensure_audio_stream_started",
       "{}",
       {"engine.status", "engine.open", "engine.start"},
       "error: start failed"},
      {"init tries the default first and swaps it with the first",
       ok(fiveDrivers) + echo + echo + fail() + echo + fail() + echo + echo + echo,
       "init_instrument_inputs",
       "{}",
       {"engine.get_drivers_info", "engine.close", "engine.select_driver", "engine.open", "engine.close",
        "engine.select_driver", "engine.close", "engine.select_driver", "engine.open"},
       R"({"opened":true,"options":[{"label":"A · 2 ch","short_label":"INPUT 1","value":"0"},{"label":"B · 0 ch","short_label":"INPUT 2","value":"1"},{"label":"C · 0 ch","short_label":"INPUT 3","value":"2"},{"label":"D · 8 ch","short_label":"INPUT 4","value":"3"},{"label":"E · 0 ch","short_label":"INPUT 5","value":"4"}],"selected_value":"2"})"},
      {"init where no driver opens says so",
       ok(R"({"drivers":[{"name":"A"},{"channels":2},{"name":"C","isDefault":true}]})") + fail() + echo + fail() +
           fail() + fail() + fail() + echo + fail(),
       "init_instrument_inputs",
       "{}",
       {"engine.get_drivers_info", "engine.close", "engine.select_driver", "engine.open", "engine.close",
        "engine.select_driver", "engine.close", "engine.select_driver", "engine.open"},
       R"({"opened":false,"options":[{"label":"A · 0 ch","short_label":"INPUT 1","value":"0"},{"label":"C · 0 ch","short_label":"INPUT 3","value":"2"}],"selected_value":"2"})"},
      {"init without drivers",
       ok(R"({"drivers":{}})"),
       "init_instrument_inputs",
       "{}",
       {"engine.get_drivers_info"},
       R"({"opened":false,"options":[],"selected_value":""})"},
      {"set input goes on past a failed close",
       echo + fail() + echo,
       "set_instrument_input",
       R"({"value":"3"})",
       {"engine.select_driver", "engine.close", "engine.open"},
       R"({"selected":{"cmd":"engine.select_driver","payload":{"index":3}}})"},
      {"set input whose select fails",
       fail("busy"),
       "set_instrument_input",
       R"({"value":"1"})",
       {"engine.select_driver"},
       "error: busy"},
      {"drivers info keeps the positions",
       ok(R"({"drivers":[{"name":"A","index":7},{"index":1},{"name":"C"}]})"),
       "get_audio_drivers_info",
       "{}",
       {"engine.get_drivers_info"},
       R"({"drivers":[{"label":"A","value":"0"},{"label":"C","value":"2"}]})"},
      {"details of a driver with devices list them by name, with the choice and the notes",
       ok(R"({"outputDevices":[{"name":"default"},{"name":"USB Audio: Out hw:2,0"},{"channels":2}],"inputDevices":[],)"
          R"("currentDevices":{"output":"Gone"},"notes":["no output device is named Gone"]})"),
       "get_audio_driver_details",
       R"({"driverIndex":"0"})",
       {"engine.get_driver_details"},
       R"({"buffer_sizes":[],"current_input_count":"1","current_input_index":"0","current_output_count":"1","current_output_index":"0",)"
       R"("default_buffer_size":"256","default_sample_rate":"48000","driver_index":"0","inputs":[],"outputs":[],"sample_rates":[],)"
       R"("output_devices":[{"label":"default","value":"default"},{"label":"USB Audio: Out hw:2,0","value":"USB Audio: Out hw:2,0"}],)"
       R"("input_devices":[],"current_output_device":"Gone","current_input_device":"","notes":["no output device is named Gone"]})"},
      {"details with odd numbers and no defaults",
       ok(R"({"inputs":[{"index":0,"name":"In 1"},{"index":-1,"name":"bad"},{"index":1}],"outputs":"none","sampleRates":[44100,48000.0,-1,"96000"],"bufferSizes":[64]})"),
       "get_audio_driver_details",
       R"({"driverIndex":" 3 "})",
       {"engine.get_driver_details"},
       R"({"buffer_sizes":["64"],"current_input_count":"1","current_input_index":"0","current_output_count":"1","current_output_index":"0","default_buffer_size":"256","default_sample_rate":"48000","driver_index":" 3 ","inputs":[{"label":"In 1","value":"0"}],"outputs":[],"sample_rates":["44100"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart(c.script);
    const std::size_t before = tree_.received().size();
    const Answer a = call(c.command, json::parse(c.args));
    ASSERT_TRUE(a.ok) << a.value;
    auto lines = requestLines(tree_);
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    EXPECT_EQ(commandsOf(lines), c.sent);
    const std::string data = c.data;
    if (data.rfind("error: ", 0) == 0) {
      EXPECT_EQ(a.value["status"], "error");
      EXPECT_EQ(a.value["error"]["technical_message"], data.substr(7));
    } else {
      EXPECT_EQ(a.value["status"], "ok") << a.value;
      EXPECT_EQ(a.value["data"], json::parse(data));
    }
  }
}

TEST_F(CommandTest, DriverRequestsCarryTheParsedIndices) {
  ASSERT_TRUE(
      call("apply_audio_driver_config",
           {{"driverIndex", "+2"}, {"inputIndex", "0007"}, {"outputCount", " 2\u00a0"}, {"bufferSize", nullptr}})
          .ok);
  ASSERT_TRUE(call("get_audio_driver_details", {{"driverIndex", "4294967295"}}).ok);
  // Device names go as given, spaces and all; an empty one is the default device.
  ASSERT_TRUE(
      call("apply_audio_driver_config",
           {{"driverIndex", "0"}, {"outputDevice", " USB Audio "}, {"inputDevice", ""}, {"sampleRate", "44100"}})
          .ok);
  const Answer notText = call("apply_audio_driver_config", {{"driverIndex", "0"}, {"outputDevice", 7}});
  EXPECT_FALSE(notText.ok);
  EXPECT_NE(notText.value.get<std::string>().find("outputDevice"), std::string::npos) << notText.value;
  const auto lines = requestLines(tree_);
  ASSERT_EQ(lines.size(), 9u);  // status, apply, open, start on a closed stream; details; the second apply
  EXPECT_EQ(lines[1], R"(control engine.apply_driver_config {"driverIndex":2,"inputIndex":7,"outputCount":2})");
  EXPECT_EQ(lines[4], R"(control engine.get_driver_details {"index":4294967295})");
  EXPECT_EQ(
      lines[6],
      R"(control engine.apply_driver_config {"driverIndex":0,"inputDevice":"","outputDevice":" USB Audio ","sampleRate":44100})");
}

TEST_F(CommandTest, ABrokenLockFailsForwardingCommandsButNotChecksOrLocalOnes) {
  try {
    auto session = manager_->lock_state();
    ASSERT_TRUE(session.ok());
    throw std::runtime_error("a task ended abnormally");
  } catch (const std::runtime_error&) {}
  for (const char* command : {"transport_play", "list_channels", "init_instrument_inputs"}) {
    const Answer a = call(command);
    EXPECT_EQ(a.value["error"]["code"], "INT_001") << command;
    EXPECT_EQ(a.value["error"]["technical_message"], "engine state lock poisoned");
  }
  EXPECT_EQ(call("set_channel_gain", {{"channelId", 1}, {"gain", -1}}).value["error"]["code"], "VAL_001");
  EXPECT_EQ(call("greet", {{"name", "Ana"}}).value["data"]["message"], "Hello, Ana! You've been greeted from C++!");
  EXPECT_EQ(call("is_primary_mouse_pressed").value, json(true));
  EXPECT_EQ(call("cancel_vst_scan").value["data"], json({{"accepted", false}}));
  EXPECT_TRUE(tree_.received().empty());
}
