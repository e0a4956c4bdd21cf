// The plug-in loading commands on their tasks against the fake engine: the job
// is begun, polled and collected with the engine state lock free between polls,
// one load at a time under the load gate, on a clock the tests step.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "CommandFixture.h"
#include "PluginScript.h"

using namespace VELMOR::TEST;
using namespace std::chrono_literals;

namespace {

const std::string kRecord =
    R"({"path":"/p/Synth.vst3","index":5,"channelId":2,"pluginCategory":"virtual_instrument","categoryBuses":"0 in",)"
    R"("categoryReason":"no audio input","categoryOverrode":false,"vendor":"Maker","inputBusCount":0,)"
    R"("outputBusCount":1,"inputBus0Channels":0,"outputBus0Channels":2,"latencySamples":0})";

std::string begun(int job) { return answerOk(R"({"jobId":)" + std::to_string(job) + "}"); }
std::string state(const char* s) { return answerOk(std::string(R"({"state":")") + s + "\"}"); }

class PluginLoadTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    services_.spawn = [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([this, task = std::move(task)] {
        {
          std::lock_guard started(mutex_);
          ++started_;
        }
        changed_.notify_all();
        task();
      });
    };
    // Every wait moves the clock on by `step_` at once.
    services_.load_clock.now = [this] { return std::chrono::steady_clock::time_point(now_.load()); };
    services_.load_clock.sleep = [this](std::chrono::milliseconds d) {
      sleeps_.push_back(d);
      if (onSleep_) onSleep_(sleeps_.size());
      now_.store(now_.load() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step_));
    };
  }
  void TearDown() override { joinTasks(); }

  // The command's answer once its task, including what it does after answering, has ended.
  Answer run(const std::string& name, const json& args) {
    auto answered = start(name, args);
    joinTasks();
    return answered.get();
  }
  void joinTasks() {
    std::vector<std::thread> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t.join();
  }
  void waitStarted(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  std::vector<std::string> requestsSince(std::size_t from) const {
    auto lines = requestLines(tree_);
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
  }

  std::atomic<std::chrono::steady_clock::duration> now_{std::chrono::steady_clock::duration::zero()};
  std::chrono::milliseconds step_ = 150ms;
  std::vector<std::chrono::milliseconds> sleeps_;  // touched by one load task at a time
  std::function<void(std::size_t)> onSleep_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> tasks_;
  int started_ = 0;
};

std::string errorText(const Answer& a) {
  const json& e = a.value["error"];
  return e["code"].get<std::string>() + " " + e["i18n_key"].get<std::string>() + " " +
         e["technical_message"].get<std::string>();
}

}  // namespace

TEST_F(PluginLoadTest, LoadChannelPluginPollsItsJobToTheRecordAndCachesByTheTrimmedPath) {
  restart(begun(3) + state("queued") + state("running") + answerOk(R"({"state":7})") + state("succeeded") +
          answerOk(kRecord));
  const Answer a = run("load_channel_plugin", {{"path", " /p/Synth.vst3\t"}, {"channelId", 2}});
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_EQ(a.value["status"], "ok") << a.value;
  EXPECT_EQ(a.value["data"], json::parse(kRecord));  // the record as the engine gave it, keys sorted
  EXPECT_EQ(requestLines(tree_), (std::vector<std::string>{
                                     R"(control plugin.load.begin {"channelId":2,"path":"/p/Synth.vst3"})",
                                     R"(control plugin.load.status {"jobId":3})",
                                     R"(control plugin.load.status {"jobId":3})",
                                     R"(control plugin.load.status {"jobId":3})",
                                     R"(control plugin.load.status {"jobId":3})",
                                     R"(control plugin.load.result {"jobId":3})",
                                 }));
  EXPECT_EQ(sleeps_, std::vector<std::chrono::milliseconds>(4, 150ms));
  EXPECT_EQ(vendors_.lookup("/p/Synth.vst3"), "Maker");
  EXPECT_EQ(categories_.lookup("/p/Synth.vst3"), "virtual_instrument");
}

// A chain entry's saved settings go with its load; empty ones are left out, so
// the plug-in starts at its defaults.
TEST_F(PluginLoadTest, LoadChannelPluginPassesTheSavedStateOn) {
  struct Case {
    const char* what;
    json args;
    const char* begin;
  };
  const Case cases[] = {
      {"both sides",
       {{"componentState", "AAEC"}, {"controllerState", "Aw=="}},
       R"(control plugin.load.begin {"channelId":2,"componentState":"AAEC","controllerState":"Aw==","path":"/p/a.vst3"})"},
      {"the component's only",
       {{"componentState", "AAEC"}, {"controllerState", ""}},
       R"(control plugin.load.begin {"channelId":2,"componentState":"AAEC","path":"/p/a.vst3"})"},
      {"none", {{"componentState", nullptr}}, R"(control plugin.load.begin {"channelId":2,"path":"/p/a.vst3"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(begun(3) + state("succeeded") + answerOk(kRecord));
    json args{{"path", "/p/a.vst3"}, {"channelId", 2}};
    args.update(c.args);
    const std::size_t before = requestLines(tree_).size();
    const Answer a = run("load_channel_plugin", args);
    ASSERT_TRUE(a.ok) << a.value;
    ASSERT_GT(requestLines(tree_).size(), before);
    EXPECT_EQ(requestLines(tree_)[before], c.begin);
  }
}

TEST_F(PluginLoadTest, BeginRepliesWithoutAUsableJobIdFail) {
  for (const char* reply : {R"({})", R"({"jobId":-1})", R"({"jobId":1.5})", R"({"jobId":"1"})", R"([])"}) {
    SCOPED_TRACE(reply);
    restart(answerOk(reply));
    const std::size_t before = requestLines(tree_).size();
    const Answer a = run("load_channel_plugin", {{"path", "/p/a.vst3"}, {"channelId", 1}});
    EXPECT_EQ(errorText(a), "AUD_001 error.audio.engine.operation_failed plugin.load.begin returned no jobId");
    EXPECT_EQ(a.value["error"]["i18n_params"], json({{"cmd", "plugin.load.begin"}}));
    EXPECT_EQ(requestsSince(before).size(), 1u);
  }
}

TEST_F(PluginLoadTest, AFailedJobOrAFailedPollIsTheAnswer) {
  struct Case {
    const char* what;
    std::string script;
    std::size_t requests;
    const char* error;
  };
  const Case cases[] = {
      {"the job's own load error",
       begun(1) + state("failed") + answerError("INVALID_ARGUMENT", "VALIDATION", "Target channel is unknown"), 3,
       "INVALID_ARGUMENT error.audio.engine.operation_failed Target channel is unknown"},
      {"a poll the engine no longer knows",
       begun(1) + answerError("NOT_FOUND", "NOT_FOUND", "Unknown plugin load job id"), 2,
       "NOT_FOUND error.audio.engine.operation_failed Unknown plugin load job id"},
      {"a refused begin", answerError("BUSY", "ALREADY_EXISTS", "Plugin load executor is not running"), 1,
       "BUSY error.audio.engine.operation_failed Plugin load executor is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(c.script);
    const std::size_t before = requestLines(tree_).size();
    const Answer a = run("load_channel_plugin", {{"path", "/p/a.vst3"}, {"channelId", 9}});
    EXPECT_EQ(errorText(a), c.error);
    EXPECT_EQ(requestsSince(before).size(), c.requests);
  }
  EXPECT_FALSE(vendors_.lookup("/p/a.vst3").has_value());
}

TEST_F(PluginLoadTest, AJobSeenFinishedPastTheDeadlineIsStillCollected) {
  step_ = 121s;
  restart(begun(4) + state("succeeded") + answerOk(kRecord));
  const Answer a = run("load_channel_plugin", {{"path", "/p/Synth.vst3"}, {"channelId", 2}});
  EXPECT_EQ(a.value["status"], "ok") << a.value;
}

TEST_F(PluginLoadTest, AtTheDeadlineTheAnswerIsTheTimeOutAndALateArrivalIsTakenOutAgain) {
  step_ = 60s;
  restart(diagnostics("") + begun(4) + state("running") + answerOk("{}") +  // given up on at 120 s
          state("running") + state("succeeded") + answerOk(kRecord));       // then followed to its end
  auto answered = start("add_instrument_plugin", {{"path", "/p/Synth.vst3"}});
  const Answer a = answered.get();  // comes before the job's end
  EXPECT_EQ(errorText(a),
            "AUD_001 error.audio.engine.plugin_load_timeout plugin load did not finish within 120s: "
            "/p/Synth.vst3");
  EXPECT_EQ(a.value["error"]["i18n_params"], json({{"path", "/p/Synth.vst3"}}));
  joinTasks();
  const auto lines = requestLines(tree_);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "control plugin.diagnostics {}");
  EXPECT_EQ(lines[6], R"(control plugin.load.result {"jobId":4})");
  EXPECT_EQ(lines[7], R"(control plugin.remove {"index":5})");
  const auto removed = events("plugin.load.late.removed");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]["payload"]["index"], 5);
  // Nobody asked for what arrived late: nothing of it is cached.
  EXPECT_FALSE(vendors_.lookup("/p/Synth.vst3").has_value());
}

TEST_F(PluginLoadTest, AJobThatNeverEndsIsFollowedOnlySoLong) {
  step_ = 60s;
  restart(begun(4));  // every poll after that is echoed, without a state
  const Answer a = run("load_channel_plugin", {{"path", "/p/a.vst3"}, {"channelId", 1}});
  EXPECT_EQ(a.value["error"]["i18n_key"], "error.audio.engine.plugin_load_timeout");
  const auto lines = requestLines(tree_);
  EXPECT_EQ(lines.size(), 5u);  // begin, two polls to the deadline, two more before giving up
  EXPECT_EQ(events("plugin.load.late.abandoned").size(), 1u);
  // A job its own UI-thread wait never ended: that engine loads nothing any more.
  // The gate was let go, and the next load reaches a new engine (whose echo
  // carries no job id).
  tree_.script("");
  EXPECT_EQ(errorText(run("load_channel_plugin", {{"path", "/p/b.vst3"}, {"channelId", 1}})),
            "AUD_001 error.audio.engine.operation_failed plugin.load.begin returned no jobId");
  EXPECT_EQ(requestLines(tree_).size(), 6u);
  const auto restarts = events("plugin.load.engine_restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0]["payload"],
            json({{"path", "/p/b.vst3"}, {"reason", "plugin load job never ended: /p/a.vst3"}}));
}

TEST_F(PluginLoadTest, ASynchronousCommandGetsThroughBetweenTwoPolls) {
  restart(begun(2) + answerOk(R"({"channels":[]})") + state("succeeded") + answerOk(kRecord));
  std::optional<Answer> between;
  onSleep_ = [&](std::size_t n) {
    if (n != 1) return;
    // From another thread, as the main thread would: it must not wait for the load.
    auto sync = std::async(std::launch::async, [&] { return call("list_channels"); });
    ASSERT_EQ(sync.wait_for(10s), std::future_status::ready) << "the engine state lock was held while sleeping";
    between = sync.get();
  };
  const Answer a = run("load_channel_plugin", {{"path", "/p/Synth.vst3"}, {"channelId", 2}});
  EXPECT_EQ(a.value["status"], "ok");
  ASSERT_TRUE(between);
  EXPECT_EQ(between->value["data"], json({{"channels", json::array()}}));
  const auto lines = requestLines(tree_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "control channel.list {}");
}

TEST_F(PluginLoadTest, TwoConcurrentAddsForOnePathLoadItOnce) {
  restart(diagnostics("") + begun(1) + state("succeeded") + answerOk(kRecord) +
          diagnostics(R"({"index":5,"channelId":2,"path":"/p/Synth.vst3"})") + liveChannels("2"));
  onSleep_ = [&](std::size_t n) {
    if (n == 1) waitStarted(2);  // the second call is under way while the first loads
  };
  auto first = start("add_instrument_plugin", {{"path", " /p/Synth.vst3"}});
  auto second = start("add_instrument_plugin", {{"path", "/p/Synth.vst3\n"}});
  joinTasks();
  EXPECT_EQ(first.get().value, json({{"data", json::object()}, {"status", "ok"}}));
  EXPECT_EQ(second.get().value, json({{"data", json::object()}, {"status", "ok"}}));
  std::size_t begins = 0;
  for (const auto& line : requestLines(tree_)) begins += line.rfind("control plugin.load.begin", 0) == 0;
  EXPECT_EQ(begins, 1u);
  const auto already = events("plugin.add.already_loaded");
  ASSERT_EQ(already.size(), 1u);
  EXPECT_EQ(already[0]["command"], "engine.plugin");
  EXPECT_EQ(already[0]["payload"], json({{"path", "/p/Synth.vst3"}}));  // logged trimmed
  EXPECT_EQ(vendors_.lookup("/p/Synth.vst3"), "Maker");
}

TEST_F(PluginLoadTest, OpenInstrumentPluginUiLooksUpLoadsAndLooksUpAgain) {
  restart(diagnostics("") + diagnostics("") + begun(8) + state("succeeded") + answerOk(kRecord) +
          diagnostics(R"({"index":5,"channelId":2,"path":"/p/Synth.vst3"})") + liveChannels("2") +
          answerOk(R"({"width":960,"height":640})"));
  const Answer a = run("open_instrument_plugin_ui", {{"path", "/p/Synth.vst3"}, {"x", -20}, {"name", " Synth "}});
  EXPECT_EQ(a.value, json({{"data", {{"height", 640}, {"width", 960}}}, {"status", "ok"}}));
  EXPECT_EQ(requestLines(tree_), (std::vector<std::string>{
                                     "control plugin.diagnostics {}",
                                     "control plugin.diagnostics {}",
                                     R"(control plugin.load.begin {"path":"/p/Synth.vst3"})",
                                     R"(control plugin.load.status {"jobId":8})",
                                     R"(control plugin.load.result {"jobId":8})",
                                     "control plugin.diagnostics {}",
                                     "control channel.list {}",
                                     R"(control plugin.ui.open {"index":5,"title":"Synth","x":0})",
                                 }));
  // Opening records nothing about the plug-in.
  EXPECT_FALSE(vendors_.lookup("/p/Synth.vst3").has_value());
  EXPECT_FALSE(categories_.lookup("/p/Synth.vst3").has_value());
}

TEST_F(PluginLoadTest, AFailingTaskAnswersItsTextAndBreaksTheGateItHeld) {
  struct Case {
    const char* command;
    json args;
    std::string script;
    const char* prefix;
  };
  const Case cases[] = {
      {"load_channel_plugin", {{"path", "/p/a.vst3"}, {"channelId", 1}}, begun(1), "plugin load task failed: "},
      {"add_instrument_plugin", {{"path", "/p/a.vst3"}}, diagnostics("") + begun(1), "plugin load task failed: "},
      {"open_instrument_plugin_ui",
       {{"path", "/p/a.vst3"}},
       diagnostics("") + diagnostics("") + begun(1),
       "plugin ui task failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    restart(c.script + diagnostics(R"({"index":5,"channelId":2,"path":"/p/Hosted.vst3"})") + liveChannels("2") +
            answerOk(R"({"width":1,"height":2})"));
    onSleep_ = [](std::size_t) { throw std::runtime_error("clock stopped"); };
    const Answer a = run(c.command, c.args);
    EXPECT_EQ(errorText(a), std::string("INT_001 error.internal.critical ") + c.prefix + "clock stopped");
    onSleep_ = nullptr;
    // The gate is broken for good; opening a hosted plug-in does not need it.
    EXPECT_EQ(run("open_instrument_plugin_ui", {{"path", "/p/Hosted.vst3"}}).value["data"],
              json({{"height", 2}, {"width", 1}}));
    EXPECT_EQ(errorText(run("load_channel_plugin", {{"path", "/p/b.vst3"}, {"channelId", 1}})),
              "INT_001 error.internal.critical plugin load gate poisoned");
  }
}

TEST_F(PluginLoadTest, PathsAreCheckedBeforeTheEngine) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"load_channel_plugin",
       {{"path", " \u3000"}, {"channelId", 1}},
       "VAL_001 error.validation.plugin_path_required plugin path is required"},
      {"add_instrument_plugin",
       {{"path", ""}},
       "VAL_001 error.validation.plugin_path_required plugin path is required"},
      {"open_instrument_plugin_ui",
       {{"path", "\t"}, {"x", 3}},
       "VAL_001 error.validation.plugin_path_required plugin path is required"},
      // Relative to whatever folder the engine runs in: never a file the user chose.
      {"load_channel_plugin",
       {{"path", "plugins/a.vst3"}, {"channelId", 1}},
       "VAL_001 error.validation.plugin_path_not_absolute plugin path must be absolute: plugins/a.vst3"},
      {"add_instrument_plugin",
       {{"path", " a.vst3"}},
       "VAL_001 error.validation.plugin_path_not_absolute plugin path must be absolute: a.vst3"},
      {"open_instrument_plugin_ui",
       {{"path", "../x/a.vst3"}},
       "VAL_001 error.validation.plugin_path_not_absolute plugin path must be absolute: ../x/a.vst3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(errorText(run(c.command, c.args)), c.error);
  }
  EXPECT_TRUE(tree_.received().empty());
  EXPECT_TRUE(events("engine.ensure_started.begin").empty());
}

TEST_F(PluginLoadTest, TheRealEngineRunsTheJobAndAnswersForAnUnknownChannel) {
  velmor::EngineManager real(realEngineOptions());
  services_.engine = &real;
  services_.load_clock = velmor::commands::LoadClock::real();
  const std::string bundle = std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/Gain.vst3";
  const Answer a = run("load_channel_plugin", {{"path", bundle}, {"channelId", 999}});
  EXPECT_EQ(errorText(a), "INVALID_ARGUMENT error.validation.invalid_request Target channel is unknown");
  // Nothing was hosted: the slot commands find nothing and removing succeeds.
  EXPECT_EQ(call("get_plugin_diagnostics").value["data"], json({{"plugins", json::array()}}));
  EXPECT_EQ(call("remove_channel_plugin", {{"channelId", 999}, {"path", bundle}}).value["status"], "ok");
  EXPECT_EQ(call("set_instrument_plugin_enabled", {{"path", bundle}, {"enabled", true}}).value["error"]["code"],
            "VST_404");
  std::vector<std::string> commands;
  for (const auto& e : events("engine.request.send")) commands.push_back(e["command"]);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "plugin.load.begin");
  EXPECT_EQ(commands[1], "plugin.load.status");
  real.stop_on_exit();
}

namespace {

// Waits until the manager's engine has exited by itself, leaving it for the
// manager to find.
void waitForEngineExit(velmor::EngineManager& manager) {
  std::optional<pid_t> pid;
  {
    auto session = manager.lock_state();
    ASSERT_TRUE(session.ok());
    pid = session->engine_pid();
  }
  ASSERT_TRUE(pid && *pid > 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOWAIT), 0);
}

std::vector<std::string> killReasons(const std::vector<json>& killed) {
  std::vector<std::string> out;
  for (const auto& e : killed) out.push_back(e["payload"]["reason"]);
  return out;
}

}  // namespace

TEST_F(PluginLoadTest, AnEngineThatEndsDuringTheJobIsTheAnswerNotWhatANewOneSays) {
  struct Case {
    const char* what;
    std::string script;
    std::string next_engine;  // what a newer engine answers, in place before the first poll
    bool engine_gone_first;   // the engine has exited before the first poll
    std::chrono::milliseconds control_timeout;
    const char* error;
  };
  const char* ended =
      "AUD_001 error.audio.engine.ended_during_plugin_load audio engine ended while loading plugin: /p/Crash.vst3";
  const Case cases[] = {
      {"a poll answered by the new engine", begun(7) + "exit 1\n",
       answerError("NOT_FOUND", "NOT_FOUND", "Unknown plugin load job id"), true, 60s, ended},
      {"even a success from a new engine", begun(7) + state("succeeded") + "exit 1\n",
       state("succeeded") + answerOk(kRecord), false, 60s, ended},
      {"a poll the engine closed its output on", begun(7) + "next\nclose\n", "", false, 60s, ended},
      // The load took the engine down before it answered the begin.
      {"the begin the engine closed its output on", "next\nclose\n", "", false, 60s, ended},
      {"the begin the engine exited on", "next\nexit 1\n", "", false, 60s, ended},
      // Stopped by the desktop for its silence: that is what the answer says.
      {"a poll not answered in time", begun(7) + "next\nhang\n", "", false, 300ms,
       "AUD_001 error.audio.engine.closed engine did not answer in time; it was stopped after 300 ms"},
      {"a begin not answered in time", "next\nhang\n", "", false, 300ms,
       "AUD_001 error.audio.engine.closed engine did not answer in time; it was stopped after 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.script(c.script);
    manager_ = std::make_unique<velmor::EngineManager>(tree_.options(c.control_timeout));
    services_.engine = manager_.get();
    onSleep_ = [&](std::size_t n) {
      if (n != 1) return;
      tree_.script(c.next_engine);
      if (c.engine_gone_first) waitForEngineExit(*manager_);
    };
    const Answer a = run("load_channel_plugin", {{"path", "/p/Crash.vst3"}, {"channelId", 2}});
    EXPECT_EQ(errorText(a), c.error);
    if (std::string(c.error) == ended) {
      EXPECT_EQ(a.value["error"]["i18n_params"], json({{"path", "/p/Crash.vst3"}}));
      ASSERT_FALSE(events("plugin.load.engine_ended").empty());
    }
    EXPECT_FALSE(vendors_.lookup("/p/Crash.vst3").has_value());
  }
}

TEST_F(PluginLoadTest, ALoadThatShowsTheUiThreadStuckRestartsTheEngineBeforeTheNextLoad) {
  struct Case {
    const char* what;
    const char* text;  // the failed job's error
    std::chrono::seconds step;
    std::size_t restarts;
  };
  const Case cases[] = {
      {"the engine gave up on the UI-thread step", "Failed to prepare/load plugin on UI thread: /p/Hang.vst3", 30s, 1},
      {"the UI host's time-out text", "UI task timeout: UI step: loading module", 0s, 1},
      // The same text soon after the begin: a module that did not load.
      {"a UI-thread step that failed", "Failed to prepare/load plugin on UI thread: /p/Hang.vst3", 0s, 0},
      {"a slow failure of another kind", "Target channel is unknown", 30s, 0},
  };
  const std::string second = begun(2) + state("succeeded") + answerOk(kRecord);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    step_ = c.step;
    restart(begun(1) + state("running") + state("running") + state("failed") +
            answerError("INTERNAL", "INTERNAL", c.text) + second);
    const std::size_t killedBefore = events("engine.sidecar.killed").size();
    const Answer first = run("load_channel_plugin", {{"path", "/p/Hang.vst3"}, {"channelId", 2}});
    EXPECT_EQ(first.value["error"]["technical_message"], c.text);  // the engine's own words, unchanged
    // A new engine follows the second part alone; the old one goes on with it.
    tree_.script(second);
    step_ = 150ms;
    const Answer next = run("load_channel_plugin", {{"path", "/p/Synth.vst3"}, {"channelId", 2}});
    EXPECT_EQ(next.value["status"], "ok") << next.value;
    std::vector<std::string> killed = killReasons(events("engine.sidecar.killed"));
    killed.erase(killed.begin(), killed.begin() + static_cast<std::ptrdiff_t>(std::min(killedBefore, killed.size())));
    EXPECT_EQ(killed, std::vector<std::string>(c.restarts, "plugin_ui_thread_stuck"));
  }
}

TEST_F(PluginLoadTest, ALoadRefusedAtOnceForAStuckUiThreadIsMadeAgainOnANewEngine) {
  const std::string stuck = "Plugin UI thread is stuck in /p/Hang.vst3";
  const std::string fresh = begun(1) + state("succeeded") + answerOk(kRecord);
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"the job failed", begun(1) + state("failed") + answerError("INTERNAL", "INTERNAL", stuck)},
      {"the begin refused", answerError("INTERNAL", "INTERNAL", stuck)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(diagnostics("") + c.script);
    // The engine starts and reads its script; from here on a new one follows `fresh`.
    ASSERT_EQ(call("get_plugin_diagnostics").value["status"], "ok");
    tree_.script(fresh);
    const std::size_t from = requestLines(tree_).size();
    const std::size_t killedBefore = events("engine.sidecar.killed").size();
    const std::size_t restartsBefore = events("plugin.load.engine_restart").size();
    const Answer a = run("load_channel_plugin", {{"path", "/p/Synth.vst3"}, {"channelId", 2}});
    EXPECT_EQ(a.value["status"], "ok") << a.value;
    EXPECT_EQ(a.value["data"], json::parse(kRecord));
    EXPECT_EQ(events("engine.sidecar.killed").size() - killedBefore, 1u);
    const auto restarts = events("plugin.load.engine_restart");
    ASSERT_EQ(restarts.size() - restartsBefore, 1u);
    EXPECT_EQ(restarts.back()["payload"]["reason"], stuck);
    std::size_t begins = 0;
    for (const auto& line : requestsSince(from)) begins += line.rfind("control plugin.load.begin", 0) == 0;
    EXPECT_EQ(begins, 2u);
  }
}

TEST_F(PluginLoadTest, AnEditorThatTimedOutLeavesTheNextLoadANewEngine) {
  const std::string hosted = diagnostics(R"({"index":5,"channelId":2,"path":"/p/Synth.vst3"})") + liveChannels("2");
  restart(hosted + answerError("INTERNAL", "INTERNAL", "UI task timeout while opening plugin editor"));
  const Answer open = run("open_instrument_plugin_ui", {{"path", "/p/Synth.vst3"}});
  EXPECT_EQ(open.value["error"]["technical_message"], "UI task timeout while opening plugin editor");
  EXPECT_TRUE(events("engine.sidecar.killed").empty());  // nothing is restarted for an editor
  tree_.script(begun(3) + state("succeeded") + answerOk(kRecord));
  EXPECT_EQ(run("load_channel_plugin", {{"path", "/p/Synth.vst3"}, {"channelId", 2}}).value["status"], "ok");
  EXPECT_EQ(killReasons(events("engine.sidecar.killed")), std::vector<std::string>{"plugin_ui_thread_stuck"});
}

TEST_F(PluginLoadTest, TheRealEngineEndedByACrashingBundleIsNamedAndTheNextLoadSucceeds) {
  velmor::EngineManager real(realEngineOptions());
  services_.engine = &real;
  services_.load_clock = velmor::commands::LoadClock::real();
  const std::string crash = std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/Crash.vst3";
  const Answer a = run("add_instrument_plugin", {{"path", crash}});
  EXPECT_EQ(errorText(a),
            "AUD_001 error.audio.engine.ended_during_plugin_load audio engine ended while loading plugin: " + crash);
  EXPECT_EQ(a.value["error"]["i18n_params"], json({{"path", crash}}));
  const std::string gain = std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/Gain.vst3";
  EXPECT_EQ(run("add_instrument_plugin", {{"path", gain}}).value, json({{"data", json::object()}, {"status", "ok"}}));
  const auto hosted = call("get_plugin_diagnostics").value["data"]["plugins"];
  ASSERT_EQ(hosted.size(), 1u) << hosted;
  EXPECT_EQ(hosted[0]["path"], gain);
  real.stop_on_exit();
}

// The classes of one module may differ in role: a load keeps its category under its class as well, and
// the page's question by class gets that class's, not the last one any class of the module left.
TEST_F(PluginLoadTest, ALoadKeepsItsCategoryUnderItsClassToo) {
  const std::string instrument = "56454C4D53594E544800000100000001", effect = "56454C4D53594E544800000200000002";
  categories_.record(velmor::scan::plugin_class_key("/p/Synth.vst3", instrument), "virtual_instrument");
  categories_.record("/p/Synth.vst3", "virtual_instrument");
  restart(begun(3) + state("succeeded") +
          answerOk(R"({"path":"/p/Synth.vst3","classId":")" + effect + R"(","index":0,"pluginCategory":""})"));
  const Answer a = run("load_channel_plugin", {{"path", "/p/Synth.vst3"}, {"channelId", 2}, {"classId", effect}});
  ASSERT_EQ(a.value["status"], "ok") << a.value;
  const auto category = [&](const json& args) { return run("get_plugin_category", args).value["data"]["category"]; };
  EXPECT_EQ(category({{"path", "/p/Synth.vst3"}, {"classId", effect}}), "");
  // In lower case as well: class ids are hex digits.
  EXPECT_EQ(category({{"path", "/p/Synth.vst3"}, {"classId", "56454c4d53594e544800000100000001"}}),
            "virtual_instrument");
  // Without a class, what was learnt of the class a load naming none makes: a load of another class
  // leaves it.
  EXPECT_EQ(category({{"path", "/p/Synth.vst3"}}), "virtual_instrument");
}
