// The task threads at the application's exit. The plug-in loads run on them and
// reach the engine manager, which goes with the application: once stop() has
// reported every task ended, a load that was polling its job, following one given
// up on, or waiting for the load gate has answered, asked the engine nothing more
// and let go of everything it held, so the manager can go.
#include <future>
#include <mutex>
#include <thread>

#include "CommandFixture.h"
#include "PluginScript.h"
#include "commands/CommandLimits.h"
#include "commands/TaskThreads.h"

using namespace VELMOR::TEST;
using namespace std::chrono_literals;
using velmor::commands::TaskThreads;

namespace {

std::string begun(int job) { return answerOk(R"({"jobId":)" + std::to_string(job) + "}"); }

std::string errorText(const Answer& a) {
  const json& e = a.value["error"];
  return e["code"].get<std::string>() + " " + e["i18n_key"].get<std::string>() + " " +
         e["technical_message"].get<std::string>();
}

// Waits up to a minute for `ready`.
template <class Ready>
bool eventually(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class TaskExitTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    services_.spawn = [this](std::function<void()> task) { tasks_->start(std::move(task)); };
    // The application's clock: real waits that the exit cuts short.
    services_.load_clock = velmor::commands::LoadClock::real(tasks_->stop_token());
  }

  std::size_t requests(const std::string& command) const {
    std::size_t n = 0;
    for (const auto& line : requestLines(tree_)) n += line.rfind("control " + command + " ", 0) == 0;
    return n;
  }

  // Declared after the manager it reaches, so that it is stopped before the manager goes.
  std::unique_ptr<TaskThreads> tasks_ = std::make_unique<TaskThreads>();
};

TEST_F(TaskExitTest, LoadsStoppedAtExitAnswerAndLeaveTheEngineManagerAlone) {
  struct Case {
    const char* what;
    bool pastDeadline;  // the first poll finds the load's deadline passed: its job is followed on
    int loads;          // the later ones wait for the gate the first holds
  };
  const Case cases[] = {
      {"polling a job that never ends", false, 1},
      {"polling, with another load waiting for the gate", false, 2},
      {"following a job given up on, with another load waiting for the gate", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(begun(4));  // every poll after the begin is echoed, without a state
    tasks_ = std::make_unique<TaskThreads>();
    auto clock = velmor::commands::LoadClock::real(tasks_->stop_token());
    if (c.pastDeadline) {
      auto late = std::make_shared<std::atomic<bool>>(false);
      clock.now = [late] {
        return std::chrono::steady_clock::now() + (late->load() ? velmor::commands::limits::kPluginLoadDeadline : 0s);
      };
      clock.sleep = [late, sleep = clock.sleep](std::chrono::milliseconds d) {
        sleep(d);
        late->store(true);
      };
    }
    services_.load_clock = clock;
    const std::size_t stoppedBefore = events("plugin.load.stopped").size();
    const std::size_t lateBefore = events("plugin.load.late.stopped").size();

    const std::size_t begunBefore = requests("plugin.load.begin");
    const std::size_t polledBefore = requests("plugin.load.status");
    const auto load = [&](int i) {
      return start("load_channel_plugin", {{"path", "/p/" + std::to_string(i) + ".vst3"}, {"channelId", 1}});
    };
    std::vector<std::shared_future<Answer>> answers{load(0)};
    // Under way: the first load's job is being polled (past the deadline: it has had
    // its time-out answer and is followed on), with the gate held.
    if (c.pastDeadline) {
      ASSERT_EQ(answers[0].wait_for(10s), std::future_status::ready);
      EXPECT_EQ(answers[0].get().value["error"]["i18n_key"], "error.audio.engine.plugin_load_timeout");
    }
    ASSERT_TRUE(
        eventually([&] { return requests("plugin.load.status") - polledBefore >= (c.pastDeadline ? 2u : 1u); }));
    for (int i = 1; i < c.loads; ++i) answers.push_back(load(i));

    // The event loop has ended.
    ASSERT_EQ(tasks_->stop(10s), 0u) << "a load outlived the exit";
    // The engine manager goes, as with the application; a task still running would use it.
    manager_.reset();
    services_.engine = nullptr;

    for (int i = c.pastDeadline ? 1 : 0; i < c.loads; ++i) {
      ASSERT_EQ(answers[i].wait_for(0s), std::future_status::ready);
      const std::string path = "/p/" + std::to_string(i) + ".vst3";
      EXPECT_EQ(
          errorText(answers[i].get()),
          "AUD_001 error.audio.engine.plugin_load_stopped plugin load stopped: the application is exiting: " + path);
      EXPECT_EQ(answers[i].get().value["error"]["i18n_params"], json({{"path", path}}));
    }
    EXPECT_EQ(requests("plugin.load.begin") - begunBefore, 1u) << "a load that waited for the gate began a job";
    EXPECT_EQ(events("plugin.load.stopped").size() - stoppedBefore, static_cast<std::size_t>(c.loads) - c.pastDeadline);
    EXPECT_EQ(events("plugin.load.late.stopped").size() - lateBefore, c.pastDeadline ? 1u : 0u);
  }
}

TEST(TaskThreads, ATaskStartedOnceTheStopHasBegunIsRefusedAndLetGoAtOnce) {
  TaskThreads tasks;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // A task that holds the stop open until the test lets it end.
  ASSERT_TRUE(tasks.start([released] { released.wait(); }));
  auto stopping = std::async(std::launch::async, [&] { return tasks.stop(10s); });
  ASSERT_TRUE(eventually([&] { return tasks.stop_token().stop_requested(); }));

  auto held = std::make_shared<int>(0);
  std::string why;
  EXPECT_FALSE(tasks.start([held] {}, &why));
  EXPECT_EQ(why, "the application is exiting");
  EXPECT_EQ(held.use_count(), 1) << "what the refused task held is still held";

  release.set_value();
  EXPECT_EQ(stopping.get(), 0u);
}

}  // namespace
