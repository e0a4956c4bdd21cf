// The engine manager against the real velmor_engine with simulated drivers.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "EngineManagerFixture.h"

using namespace VELMOR::TEST;
using velmor::EngineManager;

namespace {

// The engine lists its built-in drivers (System audio, JACK) before the simulated ones.
constexpr int kSimA = 2;

// Writes a simulated driver fixture and answers its path.
std::string simDriver(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name + ".json");
  std::ofstream(path) << R"({"name":")" << name << R"(","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":256,"granularity":-1},"sampleRates":[48000],"clock":"realtime"})";
  return path;
}

json ok(const velmor::Outcome<json>& outcome) {
  EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error().technical_message);
  return outcome.ok() ? outcome.value() : json();
}

}  // namespace

// The path the desktop runs every session: lazy start, request ids from
// engine-1, a dead engine found and replaced with its state replayed, and the
// stop and close at exit after which the engine ends with its input.
TEST_F(EngineManagerTest, StartsRestoresAndStopsTheRealEngine) {
  TempDir drivers;
  auto manager = std::make_unique<EngineManager>(realEngineOptions(simDriver(drivers, "Sim A")));

  EXPECT_EQ(ok(manager->request("engine.status", "control", json::object()))["open"], false);
  std::vector<std::string> names;
  for (auto& e : events()) names.push_back(e["event"]);
  EXPECT_EQ(names, (std::vector<std::string>{"engine.request.prepare", "engine.ensure_started.begin",
                                             "engine.ensure_started.spawned", "engine.ensure_started.ready",
                                             "engine.request.send", "engine.response.received"}));
  EXPECT_EQ(events("engine.ensure_started.ready")[0]["payload"], json({{"nextRequestId", 1}}));
  EXPECT_EQ(events("engine.request.send")[0]["payload"]["request"],
            json::parse(R"({"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"})"));
  const auto spawned = initLines();
  EXPECT_NE(std::find(spawned.begin(), spawned.end(),
                      "engine spawned successfully pid=" +
                          std::to_string(events("engine.ensure_started.spawned")[0]["payload"]["pid"].get<int>())),
            spawned.end());

  ok(manager->request("engine.input.set_muted", "control", {{"muted", true}}));
  ok(manager->request("engine.apply_driver_config", "control", {{"driverIndex", kSimA}, {"bufferSize", 128}}));
  ok(manager->request("engine.open", "control", json::object()));
  ok(manager->request("engine.start", "control", json::object()));

  killEngine(*manager);
  SetUp();  // count events from here
  const json status = ok(manager->request("engine.status", "control", json::object()));
  EXPECT_EQ(status["open"], true);
  EXPECT_EQ(status["started"], true);
  EXPECT_EQ(status["framesPerBuffer"], 128);
  const auto exited = events("engine.ensure_started.exited");
  ASSERT_EQ(exited.size(), 1u);
  EXPECT_EQ(exited[0]["level"], "warn");
  EXPECT_EQ(exited[0]["payload"],
            json({{"exitCode", 128 + SIGKILL}, {"exitCodeHex", "0x00000089"}, {"hadDriverConfig", true}}));
  EXPECT_EQ(sent(), (std::vector<std::string>{"engine.input.set_muted engine-1", "engine.get_drivers_info engine-2",
                                              "engine.apply_driver_config engine-3", "engine.open engine-4",
                                              "engine.start engine-5", "engine.status engine-6"}));
  EXPECT_EQ(events("engine.restore.begin")[0]["payload"],
            json({{"config", {{"bufferSize", 128}, {"driverIndex", kSimA}}}, {"muted", true}}));
  EXPECT_EQ(events("engine.restore.done").size(), 1u);

  SetUp();
  manager->stop_on_exit();
  EXPECT_EQ(sent(), (std::vector<std::string>{"engine.stop engine-7", "engine.close engine-8"}));
  for (auto& e : events("engine.response.received")) EXPECT_EQ(e["level"], "info");
  EXPECT_TRUE(events("engine.ensure_started.begin").empty());  // no start step at exit
  manager.reset();
  const auto ended = events("engine.sidecar.ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["payload"]["exitCode"], 0);
  EXPECT_TRUE(events("engine.sidecar.killed").empty());
}

// What each successful or failed request leaves kept for a restart, step by
// step on one engine.
TEST_F(EngineManagerTest, KeepsMuteAndDriverConfigOnlyFromSuccesses) {
  struct Case {
    const char* command;
    json payload;
    bool succeeds;
    json muted;   // kept flag afterwards, null for none
    json config;  // kept payload afterwards, null for none
    json name;    // kept driver name
  };
  const json a = {{"driverIndex", kSimA}};
  const json b = {{"driverIndex", kSimA + 1}, {"sampleRate", 48000}};
  const std::vector<Case> cases = {
      {"engine.status", json::object(), true, nullptr, nullptr, nullptr},
      {"engine.input.set_muted", {{"muted", true}}, true, true, nullptr, nullptr},
      {"engine.input.set_muted", {{"muted", "yes"}}, false, true, nullptr, nullptr},
      {"engine.input.set_muted", {{"muted", false}}, true, false, nullptr, nullptr},
      {"engine.apply_driver_config", a, true, false, a, "Sim A"},
      {"engine.apply_driver_config", {{"driverIndex", 9}}, false, false, a, "Sim A"},
      {"engine.apply_driver_config", b, true, false, b, "Sim B"},
      {"engine.select_driver", {{"index", kSimA}}, true, false, b, "Sim B"},
  };
  TempDir drivers;
  EngineManager manager(realEngineOptions(simDriver(drivers, "Sim A") + ":" + simDriver(drivers, "Sim B")));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload.dump());
    EXPECT_EQ(manager.request(c.command, "control", c.payload).ok(), c.succeeds);
    auto session = manager.lock_state();
    const velmor::EngineState& state = session->state();
    EXPECT_EQ(state.input_muted ? json(*state.input_muted) : json(), c.muted);
    EXPECT_EQ(state.driver_config ? state.driver_config->payload : json(), c.config);
    EXPECT_EQ(
        state.driver_config && state.driver_config->driver_name ? json(*state.driver_config->driver_name) : json(),
        c.name);
  }
}

// What a fresh engine is sent before the request that started it, by what was
// kept and by how the driver list changed in between.
TEST_F(EngineManagerTest, RestoreReplaysInOrderAndDropsWhatFails) {
  struct Case {
    const char* name;
    bool mute;
    bool driver;                    // keep Sim B's configuration
    bool dropSimA;                  // Sim A's fixture is gone when the engine restarts
    bool dropSimB;                  // Sim B's too
    std::vector<std::string> sent;  // after the restart
    const char* failedStep;         // "engine.restore.failed" command, or none
    bool keptAfter;                 // driver configuration still kept
  };
  const std::vector<Case> cases = {
      {"nothing kept", false, false, false, false, {"engine.status engine-1"}, nullptr, false},
      {"mute alone, quietly",
       true,
       false,
       false,
       false,
       {"engine.input.set_muted engine-1", "engine.status engine-2"},
       nullptr,
       false},
      {"mute and driver",
       true,
       true,
       false,
       false,
       {"engine.input.set_muted engine-1", "engine.get_drivers_info engine-2", "engine.apply_driver_config engine-3",
        "engine.open engine-4", "engine.start engine-5", "engine.status engine-6"},
       nullptr,
       true},
      {"driver moved to another index",
       false,
       true,
       true,
       false,
       {"engine.get_drivers_info engine-1", "engine.apply_driver_config engine-2", "engine.open engine-3",
        "engine.start engine-4", "engine.status engine-5"},
       nullptr,
       true},
      {"driver gone",
       true,
       true,
       false,
       true,
       {"engine.input.set_muted engine-1", "engine.get_drivers_info engine-2", "engine.status engine-3"},
       "engine.apply_driver_config",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir drivers;
    const std::string simA = simDriver(drivers, "Sim A");
    const std::string simB = simDriver(drivers, "Sim B");
    EngineManager manager(realEngineOptions(simA + ":" + simB));
    ok(manager.request("engine.status", "control", json::object()));
    if (c.mute) ok(manager.request("engine.input.set_muted", "control", {{"muted", true}}));
    if (c.driver) ok(manager.request("engine.apply_driver_config", "control", {{"driverIndex", kSimA + 1}}));
    if (c.dropSimA) std::filesystem::remove(simA);
    if (c.dropSimB) std::filesystem::remove(simB);
    killEngine(manager);
    SetUp();
    const json status = ok(manager.request("engine.status", "control", json::object()));
    EXPECT_EQ(sent(), c.sent);
    const auto failed = events("engine.restore.failed");
    ASSERT_EQ(failed.size(), c.failedStep ? 1u : 0u);
    if (c.failedStep) {
      EXPECT_EQ(failed[0]["payload"]["command"], c.failedStep);
      EXPECT_EQ(failed[0]["payload"]["error"]["technical_message"], "kept audio driver is no longer installed: Sim B");
    }
    EXPECT_EQ(events("engine.restore.done").size(), c.driver && !c.failedStep ? 1u : 0u);
    EXPECT_EQ(events("engine.restore.begin").size(), c.driver ? 1u : 0u);
    EXPECT_EQ(status["started"], c.driver && !c.failedStep);
    auto session = manager.lock_state();
    EXPECT_EQ(session->state().driver_config.has_value(), c.keptAfter);
    if (c.dropSimA && c.keptAfter) {
      EXPECT_EQ(session->state().driver_config->payload["driverIndex"], kSimA);
    }
  }
}

// At exit: a dead engine is neither replaced nor sent anything; a broken state
// lock sends nothing either.
TEST_F(EngineManagerTest, ExitSendsNothingToADeadEngine) {
  EngineManager manager(realEngineOptions());
  manager.stop_on_exit();  // no engine yet
  EXPECT_TRUE(events().empty());
  ok(manager.request("engine.status", "control", json::object()));
  killEngine(manager);
  SetUp();
  manager.stop_on_exit();
  EXPECT_TRUE(events().empty());
}

// An engine that ends by itself is replaced without waiting for a request, and the
// replacement is told once, naming the plug-in whose fault ended the old engine;
// an engine killed later names none (the old crash record is not its own), and
// from the exit on no ended engine is replaced.
TEST_F(EngineManagerTest, AnEndedEngineIsReplacedAndToldWithThePluginThatEndedIt) {
  TempDir drivers;
  std::vector<json> told;
  EngineManager manager(realEngineOptions(simDriver(drivers, "Sim A")));
  manager.set_replaced_listener([&told](const json& notice) { told.push_back(notice); });
  manager.replace_if_ended();  // nothing to replace before the first start
  EXPECT_TRUE(events().empty());
  ok(manager.request("engine.apply_driver_config", "control", {{"driverIndex", kSimA}}));
  ok(manager.request("engine.open", "control", json::object()));
  ok(manager.request("engine.start", "control", json::object()));
  manager.replace_if_ended();  // a running engine stays
  EXPECT_TRUE(told.empty());

  const std::string crashing = std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/GainCrashesInProcess.vst3";
  pid_t first = 0;
  {
    auto session = manager.lock_state();
    ASSERT_TRUE(session.ok());
    first = session->engine_pid().value_or(0);
    // Its first block faults, perhaps before the load is answered.
    session->request("plugin.load", "heavy", {{"path", crashing}, {"channelId", 1}});
  }
  siginfo_t info{};
  // The engine's end: seen here, or already reaped by the manager's own wait for its child.
  const int waited = ::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT);
  ASSERT_TRUE(waited == 0 || errno == ECHILD) << std::strerror(errno);
  manager.replace_if_ended();
  ASSERT_EQ(told.size(), 1u);
  json endedBy = told[0]["endedBy"];
  EXPECT_TRUE(endedBy["classId"].is_string() && !endedBy["classId"].get<std::string>().empty()) << endedBy.dump();
  endedBy.erase("classId");
  EXPECT_EQ(endedBy, json({{"channelId", 1}, {"path", crashing}, {"plugin", "Velmor Gain"}}));
  told[0].erase("endedBy");
  // Its output closing or its exit, whichever the manager saw first, with the exit's code either way.
  const auto endedAs = [](json notice, int code) {
    const json reason = notice["reason"];
    EXPECT_TRUE(reason == "exited" || reason == "closed") << notice.dump();
    notice.erase("reason");
    return notice == json({{"generation", notice["generation"]}, {"exitCode", code}}) ? notice["generation"] : json();
  };
  EXPECT_EQ(endedAs(told[0], 128 + SIGSEGV), 2) << told[0].dump();
  // The new engine has the driver configuration back and runs.
  EXPECT_EQ(ok(manager.request("engine.status", "control", json::object()))["started"], true);
  manager.replace_if_ended();
  EXPECT_EQ(told.size(), 1u);

  killEngine(manager);
  manager.replace_if_ended();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1]["endedBy"], nullptr) << told[1].dump();
  told[1].erase("endedBy");
  EXPECT_EQ(endedAs(told[1], 128 + SIGKILL), 3) << told[1].dump();

  manager.stop_on_exit();
  killEngine(manager);
  SetUp();
  manager.replace_if_ended();
  EXPECT_EQ(told.size(), 2u);
  EXPECT_TRUE(events("engine.ensure_started.spawned").empty());
}
