// Misbehaving plug-ins through the real engine process, its protocol read
// strictly: a plug-in that throws while its classes are read, one that writes
// to standard output, one whose module never returns, one whose process()
// never returns, and one that faults in process(). Each leaves the engine
// answering every request with one JSON reply line (or, for the fault, a log
// record naming it), and the end of input ends the engine within 5 s.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "EngineProcess.h"
#include "TempDir.h"

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;

namespace {

std::string bundle(const std::string& name) { return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3"; }

bool eventually(const std::function<bool()>& condition, int timeoutMs = 60000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The engine with a simulated driver that plays in real time, the UI thread's
// wait shortened to two seconds (still longer than a teardown waits for the
// audio thread) and a process() latch that never opens.
class StrictEngine {
 public:
  StrictEngine()
      : engine_({"--json"}, {{"VELMOR_ASIO_DRIVERS", driverFile()},
                             {"VELMOR_UI_TASK_TIMEOUT_MS", "2000"},
                             {"VELMOR_TEST_PROCESS_LATCH", dir_.file("never")},
                             {"VELMOR_INSTRUMENTS_DIR", std::nullopt}}) {}

  // Every line on the protocol's output must be the reply to the request just
  // sent: JSON, a response, with that request's id.
  Json call(const std::string& cmd, const Json& payload = Json::object()) {
    const std::string id = "r" + std::to_string(++next_);
    Json request = {{"type", "request"}, {"id", id}, {"cmd", cmd}, {"payload", payload}};
    if (cmd == "plugin.load") request["class"] = "heavy";
    const std::string line = engine_.request(request.dump());
    const Json reply = Json::parse(line, nullptr, false);
    EXPECT_TRUE(reply.is_object()) << cmd << ": no JSON reply on the protocol: " << line;
    if (!reply.is_object()) return Json::object();
    EXPECT_EQ(reply.value("type", ""), "response") << line;
    EXPECT_EQ(reply.value("id", ""), id) << line;
    return reply;
  }
  Json payloadOf(const std::string& cmd, const Json& payload = Json::object()) {
    const Json reply = call(cmd, payload);
    EXPECT_EQ(reply.value("ok", false), true) << cmd << ": " << reply.dump();
    return reply.value("payload", Json::object());
  }
  void openStream() {
    int index = -1;
    const Json drivers = payloadOf("engine.get_drivers_info")["drivers"];
    for (const Json& d : drivers) {
      if (d["name"] == "Sim Faults") index = d["index"];
    }
    ASSERT_GE(index, 0);
    payloadOf("engine.apply_driver_config", {{"driverIndex", index}, {"bufferSize", 128}});
    payloadOf("engine.open");
  }
  void startStream() {
    openStream();
    payloadOf("engine.start");
  }
  // A load job from begin to its result.
  Json loadByJob(const std::string& path) {
    const std::uint32_t job = payloadOf("plugin.load.begin", {{"path", path}, {"channelId", 1}}).value("jobId", 0u);
    std::string state;
    EXPECT_TRUE(eventually([&] {
      state = payloadOf("plugin.load.status", {{"jobId", job}}).value("state", "");
      return state == "succeeded" || state == "failed";
    })) << path;
    return call("plugin.load.result", {{"jobId", job}});
  }
  // The end of input ends the engine, and nothing follows the last reply.
  void endInput() {
    engine_.closeInput();
    EXPECT_EQ(engine_.wait(), std::optional<int>(0)) << "the engine did not end";
    const std::optional<std::string> more = engine_.readLine(1000);
    EXPECT_FALSE(more.has_value()) << "after the last reply: " << more.value_or("");
  }
  EngineProcess& process() { return engine_; }

 private:
  std::string driverFile() {
    std::ofstream(dir_.file("sim.json")) << R"({"name":"Sim Faults","inputs":2,"outputs":2,
        "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
        "sampleType":"Float32","clock":"realtime"})";
    return dir_.file("sim.json");
  }

  TempDir dir_;
  EngineProcess engine_;
  int next_ = 0;
};

std::vector<Json> records(const EngineProcess& engine, const std::string& event) {
  std::vector<Json> out;
  std::istringstream lines(engine.engineLog());
  for (std::string line; std::getline(lines, line);) {
    const Json record = Json::parse(line, nullptr, false);
    if (record.is_object() && record.value("event", "") == event) out.push_back(record);
  }
  return out;
}

}  // namespace

TEST(PluginFaultProcess, MisbehavingPluginsLeaveTheEngineAnswering) {
  enum class After { Healthy, UiThreadStuck, AudioThreadStuck };
  struct Case {
    const char* bundle;
    bool job;  // through plugin.load.begin, else plugin.load
    bool loads;
    const char* lastError;  // of a refused load, as its details give it
    After after;
    const char* printed;  // on standard error, not on the protocol
  };
  const char* threw = "Plugin threw an exception while loading: class table is damaged";
  const Case cases[] = {
      {"Throws", true, false, threw, After::Healthy, nullptr},
      {"Throws", false, false, threw, After::Healthy, nullptr},
      {"Chatty", false, false, "No suitable VST3 audio effect class found", After::Healthy,
       "chatty: raw write to descriptor 1"},
      {"Hang", true, false, "UI task timeout while opening plugin editor", After::UiThreadStuck, nullptr},
      {"GainBlocksInProcess", true, true, nullptr, After::AudioThreadStuck, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bundle) + (c.job ? " by job" : " by plugin.load"));
    StrictEngine engine;
    engine.startStream();
    const std::string path = bundle(c.bundle);

    // Load.
    const Json loaded = c.job ? engine.loadByJob(path) : engine.call("plugin.load", {{"path", path}, {"channelId", 1}});
    EXPECT_EQ(loaded.value("ok", false), c.loads) << loaded.dump();
    if (!c.loads) {
      EXPECT_EQ(loaded["error"].value("message", ""), "Failed to prepare/load plugin on UI thread: " + path);
      if (c.lastError != nullptr) {
        EXPECT_EQ(loaded["error"]["details"].value("lastError", ""), c.lastError);
      }
    }
    const std::string stuckUi = "Plugin UI thread is stuck in " + path + ": a call into that plug-in has not returned";

    // Process: the audio thread stuck in the plug-in is reported, not waited for.
    if (c.after == After::AudioThreadStuck) {
      ASSERT_TRUE(eventually([&] { return engine.payloadOf("engine.status").value("stalled", false); }));
      const Json status = engine.payloadOf("engine.status");
      EXPECT_NE(status.value("lastError", "").find("inside plug-in " + path + " (index 0)"), std::string::npos)
          << status.dump();
    } else {
      EXPECT_FALSE(engine.payloadOf("engine.status").contains("stalled"));
    }

    // Later plug-in work: at once, and named after the plug-in the UI thread is stuck in.
    const Json gain = engine.call("plugin.load", {{"path", bundle("Gain")}, {"channelId", 1}});
    const Json close = engine.call("plugin.ui.close");
    if (c.after == After::UiThreadStuck) {
      EXPECT_EQ(gain["error"].value("message", ""), stuckUi) << gain.dump();
      EXPECT_EQ(close["error"].value("message", ""), stuckUi) << close.dump();
    } else {
      EXPECT_EQ(gain.value("ok", false), true) << gain.dump();
      EXPECT_EQ(close.value("ok", false), true) << close.dump();
    }

    // Remove.
    const Json removed = engine.call("plugin.remove", {{"index", 0}});
    switch (c.after) {
      case After::Healthy:  // index 0 is the Gain loaded above
        EXPECT_EQ(removed.value("ok", false), true) << removed.dump();
        break;
      case After::UiThreadStuck:  // nothing was hosted
        EXPECT_EQ(removed["error"].value("message", ""), "Plugin index is out of range") << removed.dump();
        break;
      case After::AudioThreadStuck:
        EXPECT_EQ(removed["error"].value("message", ""),
                  "Plugin did not return from its audio processing within 1000 ms, so it stays loaded: " + path)
            << removed.dump();
        break;
    }

    // Stop and close answer; a stream left behind says so, and no stream opens again.
    engine.payloadOf("engine.stop");
    const Json stopped = engine.payloadOf("engine.status");
    EXPECT_EQ(stopped.value("started", true), false) << stopped.dump();
    EXPECT_EQ(stopped.value("stalled", false), c.after == After::AudioThreadStuck) << stopped.dump();
    engine.payloadOf("engine.close");
    if (c.after == After::AudioThreadStuck) {
      const Json reopened = engine.call("engine.open");
      EXPECT_EQ(reopened["error"].value("message", ""), "Failed to open stream") << reopened.dump();
      EXPECT_EQ(records(engine.process(), "audio.thread.stuck").size(), 1u);
    }

    // Exit.
    engine.endInput();
    if (c.printed != nullptr) {
      EXPECT_NE(engine.process().stdErr().find(c.printed), std::string::npos);
    }
    EXPECT_EQ(records(engine.process(), "engine.exit.threads_left_behind").size(), c.after == After::Healthy ? 0u : 1u);
  }
}

// With a plug-in hosted and the UI thread stuck in another one's load, every
// command that needs that thread answers the same: INTERNAL with the stuck text,
// a focus as much as an open, a close or a remove.
TEST(PluginFaultProcess, EveryCommandOnAStuckUiThreadAnswersInternal) {
  StrictEngine engine;
  ASSERT_EQ(engine.payloadOf("plugin.load", {{"path", bundle("Gain")}, {"channelId", 1}}).value("index", -1), 0);
  const Json hang = engine.loadByJob(bundle("Hang"));
  ASSERT_EQ(hang["error"]["details"].value("lastError", ""), "UI task timeout while opening plugin editor")
      << hang.dump();
  const std::string stuckUi =
      "Plugin UI thread is stuck in " + bundle("Hang") + ": a call into that plug-in has not returned";
  const struct {
    const char* cmd;
    Json payload;
  } cases[] = {{"plugin.ui.open", {{"index", 0}}},
               {"plugin.ui.focus", {{"index", 0}}},
               {"plugin.ui.close", Json::object()},
               {"plugin.remove", {{"index", 0}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const Json reply = engine.call(c.cmd, c.payload);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_EQ(reply["error"].value("code", ""), "INTERNAL") << reply.dump();
    EXPECT_EQ(reply["error"].value("message", ""), stuckUi) << reply.dump();
  }
  const std::vector<Json> focusFailed = records(engine.process(), "plugin.ui.focus.fail");
  ASSERT_EQ(focusFailed.size(), 1u);
  EXPECT_EQ(focusFailed[0]["payload"].value("reason", ""), stuckUi);
  engine.endInput();
}

// A fault inside a plug-in's processing ends the engine (as a crash must), but
// not without a trace: one record names the signal, the slot and the module.
TEST(PluginFaultProcess, AFaultInProcessingIsRecordedBeforeTheEngineEnds) {
  StrictEngine engine;
  const Json loaded = engine.payloadOf("plugin.load", {{"path", bundle("GainCrashesInProcess")}, {"channelId", 1}});
  EXPECT_EQ(loaded.value("index", -1), 0);
  engine.openStream();
  // Its first block faults, perhaps before this reply is out: the reply is not read.
  ASSERT_TRUE(engine.process().send(R"({"type":"request","id":"go","cmd":"engine.start","payload":{}})"
                                    "\n"));
  const std::optional<int> code = engine.process().wait();
  ASSERT_TRUE(code.has_value()) << "the engine did not end";
  EXPECT_EQ(*code, 128 + SIGSEGV);
  const std::vector<Json> crash = records(engine.process(), "plugin.process.crash");
  ASSERT_EQ(crash.size(), 1u);
  // What was logged before the fault is in the file before the crash record, the last request's
  // records included, even where they were still waiting to be written.
  std::vector<std::string> tail;
  std::istringstream lines(engine.process().engineLog());
  for (std::string line; std::getline(lines, line);) {
    const Json record = Json::parse(line, nullptr, false);
    ASSERT_TRUE(record.is_object()) << line;
    tail.push_back(record.value("event", "") + " " + record.value("command", ""));
  }
  const auto crashAt = std::find(tail.begin(), tail.end(), "plugin.process.crash ");
  ASSERT_NE(crashAt, tail.end());
  EXPECT_EQ(crashAt + 1, tail.end()) << "records after the crash record";
  EXPECT_NE(std::find(tail.begin(), crashAt, "command.received engine.start"), crashAt);
  EXPECT_EQ(crash[0].value("level", ""), "error");
  // The hosted class too, as the diagnostics name it: of a module with several, the one that faulted.
  const Json classId = loaded.value("classId", Json());
  ASSERT_TRUE(classId.is_string() && !classId.get<std::string>().empty()) << loaded.dump();
  EXPECT_EQ(crash[0]["payload"].dump(), Json({{"signal", "SIGSEGV"},
                                              {"index", 0},
                                              {"channelId", 1},
                                              {"path", bundle("GainCrashesInProcess")},
                                              {"plugin", "Velmor Gain"},
                                              {"classId", classId}})
                                            .dump());
  // Written like every record: its time stamp in the log's own form.
  const std::string ts = crash[0].value("ts", "");
  EXPECT_EQ(ts.size(), std::string("2024-01-01T00:00:00.000+00:00").size()) << ts;
  EXPECT_TRUE(records(engine.process(), "engine.crash").empty());
}

// A request whose handler waits on a plug-in that never returns, or that faults in it: its
// records reach the log while it waits, not only with its reply, so a hang shows in the file even
// when the engine is then killed (as the desktop does with an engine that stops answering), and a
// fault's record comes after them.
TEST(PluginFaultProcess, ARequestStuckOrFaultingInAPluginIsInTheLog) {
  const struct {
    const char* bundle;
    bool faults;
  } cases[] = {{"Hang", false}, {"Crash", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    EngineProcess engine({"--json"},
                         {{"VELMOR_UI_TASK_TIMEOUT_MS", "60000"}, {"VELMOR_INSTRUMENTS_DIR", std::nullopt}});
    const Json status =
        Json::parse(engine.request(R"({"type":"request","id":"s","cmd":"engine.status","payload":{}})"));
    ASSERT_EQ(status.value("ok", false), true);
    const Json load = {{"type", "request"},
                       {"class", "heavy"},
                       {"id", "stuck"},
                       {"cmd", "plugin.load"},
                       {"payload", {{"path", bundle(c.bundle)}, {"channelId", 1}}}};
    ASSERT_TRUE(engine.send(load.dump() + "\n"));
    if (c.faults) {
      const std::optional<int> code = engine.wait();
      ASSERT_TRUE(code.has_value()) << "the engine did not end";
      EXPECT_EQ(*code, 128 + SIGSEGV);
    }
    const auto loadReceived = [&] {
      for (const Json& record : records(engine, "command.received")) {
        if (record.value("command", "") == "plugin.load") return true;
      }
      return false;
    };
    ASSERT_TRUE(eventually(loadReceived)) << engine.engineLog();
    // No reply, and its completion is not logged.
    EXPECT_FALSE(engine.readLine(0).has_value());
    EXPECT_EQ(records(engine, "command.completed").size(), 1u) << engine.engineLog();
    if (c.faults) {
      const std::string log = engine.engineLog();
      const std::size_t crash = log.find("\"event\":\"engine.crash\"");
      ASSERT_NE(crash, std::string::npos) << log;
      EXPECT_LT(log.find("\"event\":\"command.received\",\"command\":\"plugin.load\""), crash);
      EXPECT_EQ(log.find('\n', crash), log.size() - 1) << "records after the crash record";
    } else {
      ::kill(engine.pid(), SIGKILL);
      engine.wait();
    }
  }
}

// A stop signal that comes while a request is being served (here one that waits on a plug-in
// until the UI thread's wait gives up): the request is answered first, and the input then ends
// as if the desktop had closed it, although the loop was not yet waiting for the next line.
TEST(PluginFaultProcess, AStopSignalDuringARequestEndsTheEngineAfterItsReply) {
  EngineProcess engine({"--json"}, {{"VELMOR_UI_TASK_TIMEOUT_MS", "1500"}, {"VELMOR_INSTRUMENTS_DIR", std::nullopt}});
  const Json load = {{"type", "request"},
                     {"class", "heavy"},
                     {"id", "stuck"},
                     {"cmd", "plugin.load"},
                     {"payload", {{"path", bundle("Hang")}, {"channelId", 1}}}};
  ASSERT_TRUE(engine.send(load.dump() + "\n"));
  ASSERT_TRUE(eventually([&] { return !records(engine, "command.received").empty(); })) << engine.engineLog();
  ASSERT_EQ(::kill(engine.pid(), SIGTERM), 0);
  const std::optional<std::string> reply = engine.readLine();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(Json::parse(*reply).value("id", ""), "stuck") << *reply;
  EXPECT_EQ(engine.wait(), std::optional<int>(0));
  const std::vector<Json> stop = records(engine, "engine.stop_signal");
  ASSERT_EQ(stop.size(), 1u) << engine.engineLog();
  EXPECT_EQ(stop[0]["payload"].value("signal", ""), "SIGTERM");
}
