// Plug-in loads through the real engine process: the load jobs, the stage events
// and the slow-load watchdog, the instrument-or-effect publish with its refusals,
// and the registry indexes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "EngineProcess.h"
#include "ReplyLines.h"
#include "TempDir.h"

using Json = nlohmann::json;
using namespace VELMOR::TEST;

namespace {

const char* kTabTrack = R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})";

std::string bundle(const std::string& name) { return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3"; }

std::string req(const std::string& id, const std::string& cmd, const std::string& payload = "{}") {
  const std::string heavy = cmd == "plugin.load" ? R"("class":"heavy",)" : "";
  return "{" + heavy + R"("type":"request","id":")" + id + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

std::string loadPayload(const std::string& path, std::optional<int> channelId = std::nullopt) {
  return R"({"path":)" + Json(path).dump() + (channelId ? ",\"channelId\":" + std::to_string(*channelId) : "") + "}";
}

// The records of one event in the engine log, in order.
std::vector<Json> events(const EngineProcess& engine, const std::string& event) {
  std::vector<Json> out;
  std::istringstream lines(engine.engineLog());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"event\":\"" + event + "\"") == std::string::npos) continue;
    const Json record = Json::parse(line, nullptr, false);
    if (!record.is_discarded() && record["event"] == event) out.push_back(record);
  }
  return out;
}

// The events of the load flow in log order, for order checks.
std::vector<std::string> loadEventNames(const EngineProcess& engine) {
  std::vector<std::string> out;
  std::istringstream lines(engine.engineLog());
  for (std::string line; std::getline(lines, line);) {
    const Json record = Json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.contains("command") || record["command"] != "plugin.load") continue;
    const std::string event = record["event"];
    if (event.rfind("plugin.", 0) == 0) out.push_back(event);
  }
  return out;
}

bool eventually(const std::function<bool()>& condition, int timeoutMs = 60000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A module whose entry returns once the latch file exists.
struct EntryLatch {
  TempDir dir;
  std::string file() const { return dir.file("open"); }
  void release() const { std::ofstream(file()) << "go"; }
};

class LoadEngine {
 public:
  explicit LoadEngine(const EntryLatch& latch, std::vector<std::pair<std::string, std::optional<std::string>>> env = {})
      : engine_({"--json"}, withLatch(latch, std::move(env))) {}

  EngineProcess& process() { return engine_; }
  Json call(const std::string& cmd, const std::string& payload = "{}") {
    return Json::parse(engine_.request(req(std::to_string(next_++), cmd, payload)));
  }
  std::uint32_t begin(const std::string& path, std::optional<int> channelId = std::nullopt) {
    const Json reply = call("plugin.load.begin", loadPayload(path, channelId));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply["payload"].value("jobId", 0u);
  }
  std::string state(std::uint32_t jobId) {
    const Json reply = call("plugin.load.status", R"({"jobId":)" + std::to_string(jobId) + "}");
    return reply["ok"] == true ? reply["payload"]["state"].get<std::string>() : "";
  }
  // Polls until the job has ended; every state seen on the way is kept.
  std::string finish(std::uint32_t jobId, std::set<std::string>* seen = nullptr) {
    std::string s;
    eventually([&] {
      s = state(jobId);
      if (seen != nullptr) seen->insert(s);
      return s == "succeeded" || s == "failed";
    });
    return s;
  }
  Json result(std::uint32_t jobId) { return call("plugin.load.result", R"({"jobId":)" + std::to_string(jobId) + "}"); }
  Json finishedResult(std::uint32_t jobId) {
    finish(jobId);
    return result(jobId);
  }
  bool moduleLoadStarted(std::size_t count = 1) {
    return eventually([&] { return events(engine_, "plugin.load.module.start").size() >= count; });
  }

 private:
  static std::vector<std::pair<std::string, std::optional<std::string>>> withLatch(
      const EntryLatch& latch, std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    env.emplace_back("VELMOR_TEST_ENTRY_LATCH", latch.file());
    env.emplace_back("VELMOR_INSTRUMENTS_DIR", std::nullopt);  // the installed General MIDI bank
    return env;
  }
  EngineProcess engine_;
  int next_ = 1;
};

bool channelHasBuiltIn(LoadEngine& engine, int channelId) {
  const Json list = engine.call("channel.list");
  for (const Json& c : list["payload"]["channels"]) {
    if (c["channelId"] == channelId) return c["hasFallbackInstrument"].get<bool>();
  }
  return false;
}

void expectError(const Json& reply, const std::string& code, const std::string& message) {
  EXPECT_EQ(reply["ok"], false) << reply.dump();
  EXPECT_EQ(reply["error"]["code"], code) << reply.dump();
  EXPECT_EQ(reply["error"]["message"], message) << reply.dump();
}

}  // namespace

TEST(PluginLoadJobs, IdsStatesAndResultsHandedOverOnce) {
  EntryLatch latch;
  LoadEngine engine(latch);
  const std::uint32_t first = engine.begin(bundle("Gain"));
  EXPECT_EQ(first, 1u);
  std::set<std::string> seen;
  EXPECT_EQ(engine.finish(first, &seen), "succeeded");
  for (const std::string& s : seen) EXPECT_TRUE(s == "queued" || s == "running" || s == "succeeded") << s;

  const Json loaded = engine.result(first);
  ASSERT_EQ(loaded["ok"], true) << loaded.dump();
  EXPECT_EQ(loaded["payload"]["index"], 0);
  EXPECT_EQ(loaded["payload"]["channelId"], 1);  // no channel given: the live-input channel
  EXPECT_EQ(loaded["payload"]["pluginCategory"], "");
  expectError(engine.result(first), "NOT_FOUND", "Unknown plugin load job id");
  expectError(engine.call("plugin.load.status", R"({"jobId":1})"), "NOT_FOUND", "Unknown plugin load job id");

  // A load that fails is a failed job whose result is the load's own error.
  const std::uint32_t second = engine.begin(bundle("Gain"), 0);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(engine.finish(second), "failed");
  expectError(engine.result(second), "INVALID_ARGUMENT", "Target channel is unknown");

  struct Case {
    const char* jobId;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"0", "NOT_FOUND", "Unknown plugin load job id"},
      {"\"1\"", "INVALID_ARGUMENT", "payload.jobId is required"},
      {"-1", "INVALID_ARGUMENT", "payload.jobId is required"},
      {"1.0", "INVALID_ARGUMENT", "payload.jobId is required"},
  };
  for (const Case& c : cases) {
    for (const char* cmd : {"plugin.load.status", "plugin.load.result"}) {
      SCOPED_TRACE(std::string(cmd) + " " + c.jobId);
      expectError(engine.call(cmd, std::string(R"({"jobId":)") + c.jobId + "}"), c.code, c.message);
    }
  }

  // Refused requests take no id: the next job is number 3.
  expectError(engine.call("plugin.load.begin", R"({"path":"Gain.vst3"})"), "INVALID_ARGUMENT",
              "payload.path must be an absolute path");
  expectError(engine.call("plugin.load.begin", R"({"path":""})"), "INVALID_ARGUMENT", "payload.path is required");
  EXPECT_EQ(engine.begin(bundle("Gain")), 3u);
}

TEST(PluginLoadJobs, RunOneAtATimeInAcceptanceOrder) {
  EntryLatch latch;
  LoadEngine engine(latch);
  const std::uint32_t slow = engine.begin(bundle("GainLatchedEntry"));
  const std::uint32_t fast = engine.begin(bundle("Gain"));
  ASSERT_TRUE(engine.moduleLoadStarted());
  EXPECT_EQ(engine.state(slow), "running");
  EXPECT_EQ(engine.state(fast), "queued");
  expectError(engine.result(slow), "CONFLICT", "Plugin load job has not finished");

  latch.release();
  const Json second = engine.finishedResult(fast);
  const Json first = engine.result(slow);  // still stored after the refused early fetch
  ASSERT_EQ(first["ok"], true) << first.dump();
  ASSERT_EQ(second["ok"], true) << second.dump();
  EXPECT_EQ(first["payload"]["index"], 0);
  EXPECT_EQ(second["payload"]["index"], 1);
}

TEST(PluginLoadJobs, KeepAtMost32FinishedJobs) {
  EntryLatch latch;
  LoadEngine engine(latch);
  std::uint32_t last = 0;
  for (int i = 0; i < 33; ++i) last = engine.begin(bundle("Gain"), 0);  // each fails at once
  EXPECT_EQ(engine.finish(last), "failed");
  EXPECT_EQ(engine.state(1), "failed");
  EXPECT_EQ(engine.begin(bundle("Gain"), 0), 34u);
  expectError(engine.call("plugin.load.status", R"({"jobId":1})"), "NOT_FOUND", "Unknown plugin load job id");
  EXPECT_EQ(engine.state(2), "failed");
}

TEST(PluginLoadJobs, ShutdownFinishesTheRunningLoadAndStartsNoQueuedOne) {
  EntryLatch latch;
  LoadEngine engine(latch);
  engine.begin(bundle("GainLatchedEntry"));
  engine.begin(bundle("Gain"));
  engine.begin(bundle("Gain"));
  ASSERT_TRUE(engine.moduleLoadStarted());
  engine.process().closeInput();
  EXPECT_FALSE(engine.process().wait(300).has_value());  // held by the running load
  latch.release();
  EXPECT_EQ(engine.process().wait(), 0);
  EXPECT_EQ(events(engine.process(), "plugin.load.start").size(), 1u);
  const std::vector<Json> done = events(engine.process(), "plugin.load.done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["payload"]["path"], bundle("GainLatchedEntry"));
}

// The watchdog's thresholds scaled down; the latch opens once the wanted warnings
// are in the log.
TEST(PluginLoadFlow, SlowModuleLoadsAreWarnedAtEachThreshold) {
  struct Case {
    const char* name;
    const char* thresholds;
    std::size_t warnings;  // before the latch opens
    bool streaming;
    std::vector<int> atLeastMs;
  };
  // With audio running the last warning comes late enough for the test to see
  // blocks rendered after the module load began; the first three come at once,
  // and a loaded machine may render no block between them.
  const Case cases[] = {
      {"two warnings, no audio", "60,150,60000,60000", 2, false, {60, 150}},
      {"four at most, audio running", "20,40,60,4000", 4, true, {20, 40, 60, 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryLatch latch;
    TempDir driver;
    std::ofstream(driver.file("sim.json")) << R"({"name":"Sim Load","inputs":2,"outputs":2,
        "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
        "sampleType":"Float32","clock":"realtime"})";
    LoadEngine engine(
        latch, {{"VELMOR_SLOW_LOAD_THRESHOLDS_MS", c.thresholds}, {"VELMOR_ASIO_DRIVERS", driver.file("sim.json")}});
    if (c.streaming) {
      const Json drivers = engine.call("engine.get_drivers_info")["payload"]["drivers"];
      int index = -1;
      for (const auto& d : drivers) {
        if (d["name"] == "Sim Load") index = d["index"];
      }
      ASSERT_GE(index, 0);
      ASSERT_EQ(engine.call("engine.apply_driver_config",
                            R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":128})")["ok"],
                true);
      ASSERT_EQ(engine.call("engine.open")["ok"], true);
      ASSERT_EQ(engine.call("engine.start")["ok"], true);
    }
    auto renderedBlocks = [&] {
      return engine.call("engine.mix_status")["payload"]["sinceReset"]["blocks"].get<std::uint64_t>();
    };
    const std::uint32_t job = engine.begin(bundle("GainLatchedEntry"));
    // Whether the last warning is known to come after a block rendered during the
    // module load: the engine counts a block as it begins and the mix figures as
    // it ends, so two more ended blocks than seen after the load began are that.
    bool blocksBeforeLastWarning = false;
    if (c.streaming) {
      ASSERT_TRUE(engine.moduleLoadStarted());
      const std::uint64_t seen = renderedBlocks();
      ASSERT_TRUE(eventually([&] { return events(engine.process(), "plugin.load.module.slow").size() >= 3; }));
      ASSERT_TRUE(eventually([&] { return renderedBlocks() >= seen + 2; }));
      blocksBeforeLastWarning = events(engine.process(), "plugin.load.module.slow").size() < 4;
    }
    ASSERT_TRUE(eventually([&] { return events(engine.process(), "plugin.load.module.slow").size() >= c.warnings; }));
    if (c.warnings == 4) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a fifth
    latch.release();
    EXPECT_EQ(engine.finishedResult(job)["ok"], true);

    const std::vector<Json> slow = events(engine.process(), "plugin.load.module.slow");
    ASSERT_EQ(slow.size(), c.warnings);
    std::uint64_t blocksBefore = 0;
    for (std::size_t i = 0; i < slow.size(); ++i) {
      const Json& p = slow[i]["payload"];
      EXPECT_EQ(slow[i]["level"], "warn");
      EXPECT_EQ(p["path"], bundle("GainLatchedEntry"));
      EXPECT_GE(p["elapsedMs"].get<int>(), c.atLeastMs[i]);
      const std::uint64_t blocks = p["audioBlocksRendered"];
      EXPECT_EQ(p["audioRunning"], blocks > 0);
      if (c.streaming) {
        // A running count since the load began: it never goes back.
        EXPECT_GE(blocks, blocksBefore);
      } else {
        EXPECT_EQ(blocks, 0u);
      }
      blocksBefore = blocks;
    }
    if (blocksBeforeLastWarning) {
      EXPECT_GT(slow.back()["payload"]["audioBlocksRendered"].get<std::uint64_t>(), 0u);
      EXPECT_EQ(slow.back()["payload"]["audioRunning"], true);
    }
    // Stage order: the warnings come while the module loads, before it is done.
    std::vector<std::string> order = loadEventNames(engine.process());
    std::vector<std::string> expected = {"plugin.load.start", "plugin.load.prepare.start", "plugin.load.prepare.done",
                                         "plugin.load.module.start"};
    expected.insert(expected.end(), c.warnings, "plugin.load.module.slow");
    for (const char* e :
         {"plugin.load.module.done", "plugin.load.instance.done", "plugin.category.decided", "plugin.load.done"}) {
      expected.push_back(e);
    }
    EXPECT_EQ(order, expected);
    const Json start = events(engine.process(), "plugin.load.start").at(0)["payload"];
    EXPECT_EQ(start["sampleRate"], 48000);
    EXPECT_EQ(start["framesPerBuffer"], c.streaming ? 128 : 64);
  }
}

TEST(PluginLoadFlow, AChannelRemovedDuringTheModuleLoadGetsNoPlugin) {
  EntryLatch latch;
  LoadEngine engine(latch);
  ASSERT_EQ(engine.call("channel.add_midi_tab_track", kTabTrack)["payload"]["channelId"], 2);
  const std::uint32_t job = engine.begin(bundle("GainLatchedEntry"), 2);
  ASSERT_TRUE(engine.moduleLoadStarted());
  ASSERT_EQ(engine.call("channel.remove", R"({"channelId":2})")["ok"], true);
  latch.release();
  expectError(engine.finishedResult(job), "NOT_FOUND", "Target channel disappeared during plugin load");
  const std::vector<Json> fail = events(engine.process(), "plugin.load.fail");
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_EQ(fail[0]["payload"]["reason"], "channel disappeared during load");
  EXPECT_TRUE(events(engine.process(), "plugin.category.decided").empty());
  // No slot was added: the next plug-in takes index 0.
  EXPECT_EQ(engine.finishedResult(engine.begin(bundle("Gain")))["payload"]["index"], 0);
}

TEST(PluginPublish, InstrumentsTakeTheBuiltInsPlaceOnceAndEffectsAppend) {
  EntryLatch latch;
  LoadEngine engine(latch);
  ASSERT_EQ(engine.call("channel.add_midi_tab_track", kTabTrack)["payload"]["channelId"], 2);
  auto hasBuiltIn = [&](int channelId) { return channelHasBuiltIn(engine, channelId); };
  struct Case {
    const char* bundleName;
    int channelId;
    std::optional<int> index;  // none: refused
    const char* decision;
    bool builtInAfter;
  };
  const Case cases[] = {
      {"Gain", 2, 0, "effect", true},                  // the built-in instrument keeps playing under it
      {"Sine", 2, 1, "instrument", false},             // evicts the built-in instrument
      {"Sine", 2, std::nullopt, "instrument", false},  // a second instrument is refused
      {"Sine", 1, 2, "instrument", false},             // the live-input channel has no built-in to evict
      {"Gain", 2, 3, "effect", false},                 // indexes go on after a refusal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bundleName) + " on " + std::to_string(c.channelId));
    const Json reply = engine.call("plugin.load", loadPayload(bundle(c.bundleName), c.channelId));
    if (c.index) {
      ASSERT_EQ(reply["ok"], true) << reply.dump();
      EXPECT_EQ(reply["payload"]["index"], *c.index);
      EXPECT_EQ(reply["payload"]["channelId"], c.channelId);
    } else {
      expectError(reply, "CONFLICT", "Channel already has an instrument plugin");
    }
    EXPECT_EQ(events(engine.process(), "plugin.category.decided").back()["payload"]["decision"], c.decision);
    if (c.channelId == 2) {
      EXPECT_EQ(hasBuiltIn(2), c.builtInAfter);
    }
  }
  const std::vector<Json> fail = events(engine.process(), "plugin.load.fail");
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_EQ(fail[0]["payload"]["reason"], "channel already has an instrument plugin");
}

// Without a stream nothing drains the channel command ring: channels fill it up
// to the entries a test wants left.
TEST(PluginPublish, AFullRingRefusesBeforePushingAnything) {
  EntryLatch latch;
  LoadEngine engine(latch);
  // 127 usable entries: the live-input channel took 1, each tab track takes 2
  // (channel and built-in instrument), a live-instrument channel 1.
  for (int i = 0; i < 62; ++i) ASSERT_EQ(engine.call("channel.add_midi_tab_track", kTabTrack)["ok"], true);
  ASSERT_EQ(engine.call("channel.add_live_instrument",
                        R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":1})")["ok"],
            true);
  auto hasBuiltIn = [&](int channelId) { return channelHasBuiltIn(engine, channelId); };
  struct Case {
    const char* bundleName;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"Sine", false, "channel command queue is full evicting fallback"},  // one free entry, two needed
      {"Gain", true, ""},                                                  // takes the last entry
      {"Gain", false, "channel command queue is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundleName);
    const Json reply = engine.call("plugin.load", loadPayload(bundle(c.bundleName), 2));
    if (c.ok) {
      ASSERT_EQ(reply["ok"], true) << reply.dump();
      EXPECT_EQ(reply["payload"]["index"], 0);  // the refused load left no slot
    } else {
      expectError(reply, "BUSY", "Channel command queue is full");
      EXPECT_EQ(events(engine.process(), "plugin.load.fail").back()["payload"]["reason"], c.reason);
    }
    EXPECT_TRUE(hasBuiltIn(2));  // the built-in instrument was never taken off
  }
}
