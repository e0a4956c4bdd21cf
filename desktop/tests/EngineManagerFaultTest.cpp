// The engine manager against the scriptable fake engine: the line noise, broken
// replies, silent and half-dead engines that a real engine cannot be made to show.
#include "EngineManagerFixture.h"

using namespace VELMOR::TEST;
using velmor::EngineManager;

namespace {

const std::string kEcho = R"({"cmd":"engine.status","payload":{}})";

}  // namespace

// One request against a scripted engine, then a second one: what each answers,
// and whether the first engine was killed and replaced.
TEST_F(EngineManagerTest, ScriptedEngineFaults) {
  struct Case {
    const char* name;
    std::string script;
    const char* cls;
    json payload;        // of a success, or
    std::string error;   // "<i18n key>: <technical message>" of a failure
    const char* killed;  // reason of "engine.sidecar.killed", or none
  };
  const std::string bigLine = "long " + std::to_string(velmor::engine_limits::kMaxReplyLineBytes + 1);
  const std::vector<Case> cases = {
      {"noise before the reply",
       "next\nraw \nraw not json\nraw {\"type\":\"event\",\"event\":\"x\"}\nraw [1]\n"
       "raw {\"type\":\"response\",\"id\":\"\",\"ok\":true}\nraw "
       "{\"type\":\"response\",\"id\":\"engine-9\",\"ok\":true}\n"
       "raw {\"type\":\"request\",\"id\":\"{id}\",\"ok\":true}\nraw "
       "{\"type\":\"response\",\"id\":1,\"ok\":true}\nreply\n",
       "control", json::parse(kEcho), "", nullptr},
      {"CRLF and white space",
       "next\nraw \\xC2\\xA0 {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":7} \\r\n", "control", 7, "",
       nullptr},
      {"ok without payload", "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true}\n", "control",
       json::object(), "", nullptr},
      {"payload null", "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":null}\n", "control",
       nullptr, "", nullptr},
      {"ok missing, with error",
       "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"error\":{\"code\":\"NOT_FOUND\",\"type\":\"NOT_FOUND\","
       "\"i18n_key\":\"error.x\",\"message\":\"gone\"}}\n",
       "control", nullptr, "error.x: gone", nullptr},
      {"not ok, no error", "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false}\n", "control", nullptr,
       "error.audio.engine.operation_failed: engine returned unknown error", nullptr},
      {"invalid UTF-8", "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":\"\\xFF\"}\n",
       "control", nullptr,
       "error.audio.engine.response_failed: failed reading engine response: stream did not contain valid UTF-8",
       nullptr},
      {"over-long line", "next\n" + bigLine + "\nreply\n", "control", nullptr,
       "error.audio.engine.response_failed: failed reading engine response: line longer than 16777216 bytes", nullptr},
      {"end of output mid-reply", "next\npart {\"type\":\"response\",\"id\":\"{id}\",\"ok\":tr\nexit 3\n", "control",
       nullptr, "error.audio.engine.closed: engine process closed stdout", "closed"},
      {"output closed, still running", "next\nclose\n", "control", nullptr,
       "error.audio.engine.closed: engine process closed stdout", "closed"},
      {"silent engine", "next\nhang\n", "control", nullptr,
       "error.audio.engine.closed: engine did not answer in time; it was stopped after 6000 ms", "timeout"},
      {"endless noise", "next\nflood {\"type\":\"event\"}\n", "control", nullptr,
       "error.audio.engine.closed: engine did not answer in time; it was stopped after 6000 ms", "timeout"},
      {"slow heavy request within its longer deadline", "next\nsleep 600\nreply\n", "heavy",
       json{{"cmd", "engine.status"}, {"payload", json::object()}}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeEngineTree tree;
    tree.script(c.script);
    // Only the silent engine waits out its deadline; the others keep the fixture's, long enough
    // for an over-long line through a loaded machine. The deadline also covers the fresh engine's
    // start and first answer.
    const bool timesOut = c.killed && std::string(c.killed) == "timeout";
    EngineManager manager(timesOut ? tree.options(std::chrono::milliseconds(6000)) : tree.options());
    const auto first = manager.request("engine.status", c.cls, json::object());
    if (c.error.empty()) {
      ASSERT_TRUE(first.ok()) << first.error().technical_message;
      EXPECT_EQ(first.value(), c.payload);
    } else {
      ASSERT_FALSE(first.ok());
      EXPECT_EQ(first.error().i18n_key + ": " + first.error().technical_message, c.error);
    }
    const auto killed = events("engine.sidecar.killed");
    ASSERT_EQ(killed.size(), c.killed ? 1u : 0u);
    if (c.killed) {
      EXPECT_EQ(killed[0]["payload"]["reason"], c.killed);
      // An engine that ended by itself keeps its own exit code; the others show the kill.
      const bool ended = std::string(c.name) == "end of output mid-reply";
      EXPECT_EQ(killed[0]["payload"]["exitCode"], ended ? 3 : 128 + SIGKILL);
      EXPECT_EQ(killed[0]["payload"]["exitCodeHex"], ended ? "0x00000003" : "0x00000089");
    }

    // The next request goes on with the same engine, or with a fresh one after a kill.
    tree.script("");
    const auto second = manager.request("engine.status", "control", json::object());
    ASSERT_TRUE(second.ok()) << second.error().technical_message;
    EXPECT_EQ(second.value(), json::parse(kEcho));
    EXPECT_EQ(events("engine.ensure_started.spawned").size(), c.killed ? 2u : 1u);
    EXPECT_EQ(sent().back(), std::string("engine.status ") + (c.killed ? "engine-1" : "engine-2"));
  }
}

// The exchange's own log: a failed reply logs at error level, the end of output
// its own event, and the four quiet commands log nothing yet are exchanged.
TEST_F(EngineManagerTest, ExchangeEvents) {
  FakeEngineTree tree;
  tree.script(
      "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false,\"error\":{}}\nnext\nreply\nnext\nclose\n");
  EngineManager manager(tree.options());
  EXPECT_FALSE(manager.request("transport.play", "control", json::object()).ok());
  EXPECT_TRUE(manager.request("channel.set_gain", "control", {{"channelId", 1}, {"gainMilli", 5}}).ok());
  EXPECT_FALSE(manager.request("transport.stop", "control", json::object()).ok());
  const auto received = events("engine.response.received");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["level"], "error");
  EXPECT_EQ(received[0]["command"], "transport.play");
  EXPECT_EQ(received[0]["payload"]["response"]["id"], "engine-1");
  const auto closed = events("engine.response.closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["payload"], json({{"id", "engine-3"}}));
  for (auto& e : events()) EXPECT_NE(e["command"], "channel.set_gain");
  const auto lines = tree.received();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[1],
      R"({"class":"control","cmd":"channel.set_gain","id":"engine-2","payload":{"channelId":1,"gainMilli":5},"type":"request"})");
}

// Kept state that only an engine which accepts anything can show, and a restore
// whose steps fail one by one.
TEST_F(EngineManagerTest, RestoreFailuresOnAFakeEngine) {
  const std::string fail = "raw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false,\"error\":{\"message\":\"no\"}}\n";
  const std::string drivers =
      "raw "
      "{\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":{\"drivers\":[{\"name\":\"X\"},{\"name\":\"Sim\"}"
      "]}}\n";
  struct Case {
    const char* name;
    std::string restartScript;
    std::vector<std::string> sent;
    const char* failedStep;
    bool muteFailed;
  };
  const std::vector<Case> cases = {
      {"mute fails, restore goes on",
       "next\n" + fail + "next\n" + drivers,
       {"engine.input.set_muted engine-1", "engine.get_drivers_info engine-2", "engine.apply_driver_config engine-3",
        "engine.open engine-4", "engine.start engine-5", "engine.status engine-6"},
       nullptr,
       true},
      {"driver list fails",
       "next\nreply\nnext\n" + fail,
       {"engine.input.set_muted engine-1", "engine.get_drivers_info engine-2", "engine.status engine-3"},
       "engine.get_drivers_info",
       false},
      {"open fails",
       "next\nreply\nnext\n" + drivers + "next\nreply\nnext\n" + fail,
       {"engine.input.set_muted engine-1", "engine.get_drivers_info engine-2", "engine.apply_driver_config engine-3",
        "engine.open engine-4", "engine.status engine-5"},
       "engine.open",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngineTree tree;
    tree.script("next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":{\"driverName\":\"Sim\"}}\n");
    EngineManager manager(tree.options());
    ASSERT_TRUE(manager.request("engine.apply_driver_config", "control", {{"driverIndex", 0}}).ok());
    ASSERT_TRUE(manager.request("engine.input.set_muted", "control", {{"muted", 1}}).ok());
    EXPECT_FALSE(manager.lock_state()->state().input_muted.has_value());  // not a boolean: nothing kept
    ASSERT_TRUE(manager.request("engine.input.set_muted", "control", {{"muted", true}}).ok());
    tree.script(c.restartScript);
    killEngine(manager);
    SetUp();
    EXPECT_TRUE(manager.request("engine.status", "control", json::object()).ok());
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(events("engine.restore.mute_failed").size(), c.muteFailed ? 1u : 0u);
    const auto failed = events("engine.restore.failed");
    ASSERT_EQ(failed.size(), c.failedStep ? 1u : 0u);
    if (c.failedStep) {
      EXPECT_EQ(failed[0]["payload"]["command"], c.failedStep);
    }
    auto session = manager.lock_state();
    EXPECT_EQ(session->state().driver_config.has_value(), c.failedStep == nullptr);
    if (!c.failedStep) {
      EXPECT_EQ(session->state().driver_config->payload["driverIndex"], 1);  // found by name
    }
    EXPECT_EQ(session->state().input_muted, std::optional<bool>(true));
  }
}

// An engine stopped for closing its output while it still ran is no longer held:
// the watch starts its replacement all the same and tells it, once.
TEST_F(EngineManagerTest, AnEngineStoppedForItsClosedOutputIsReplacedByTheWatch) {
  FakeEngineTree tree;
  tree.script("next\nclose\n");
  EngineManager manager(tree.options());
  std::vector<json> told;
  manager.set_replaced_listener([&told](const json& notice) { told.push_back(notice); });
  EXPECT_FALSE(manager.request("engine.status", "control", json::object()).ok());
  ASSERT_EQ(events("engine.sidecar.killed").size(), 1u);
  tree.script("next\nreply\n");
  manager.replace_if_ended();
  manager.replace_if_ended();
  EXPECT_EQ(events("engine.ensure_started.spawned").size(), 2u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["generation"], 2);
  EXPECT_EQ(told[0]["reason"], "closed");
  EXPECT_EQ(told[0]["endedBy"], nullptr);
  EXPECT_TRUE(manager.request("engine.status", "control", json::object()).ok());
}
