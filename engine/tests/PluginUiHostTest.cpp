// The plug-in UI thread's task queue, its waits and its states, without a display.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include "HostLogCapture.h"
#include "plugins/PluginUiHost.h"
#include "plugins/PluginUiRunLoop.h"
#include "plugins/UiErrorText.h"
#include "plugins/Vst3Processor.h"

using namespace AUDIO_PROCESSING;

namespace {

// The tests run headless, as the engine does on a machine without a display.
class PluginUiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* display = std::getenv("DISPLAY")) saved_ = display;
    ::unsetenv("DISPLAY");
  }
  void TearDown() override {
    host.stop();
    if (!saved_.empty()) ::setenv("DISPLAY", saved_.c_str(), 1);
  }
  PluginUiHost host;

 private:
  std::string saved_;
};

TEST_F(PluginUiHostTest, TasksFromTwoThreadsRunInQueueOrderOnTheUiThread) {
  ASSERT_TRUE(host.start());
  std::mutex mutex;
  std::vector<std::string> ran;
  std::atomic<bool> offThread{false};
  auto post = [&](const std::string& who) {
    for (int i = 0; i < 50; ++i) {
      host.runOnUiThread([&, who, i] {
        if (!host.isUiThread()) offThread = true;
        std::lock_guard lock(mutex);
        ran.push_back(who + std::to_string(i));
      });
    }
  };
  std::thread a(post, "a");
  std::thread b(post, "b");
  a.join();
  b.join();
  EXPECT_FALSE(offThread);
  ASSERT_EQ(ran.size(), 100u);
  // Each thread's tasks keep their order among themselves.
  for (const char* who : {"a", "b"}) {
    int next = 0;
    for (const auto& entry : ran) {
      if (entry[0] == who[0]) {
        EXPECT_EQ(entry.substr(1), std::to_string(next++));
      }
    }
    EXPECT_EQ(next, 50);
  }
}

TEST_F(PluginUiHostTest, ATaskPostedWhileAnotherRunsRunsAfterIt) {
  ASSERT_TRUE(host.start());
  std::vector<std::string> order;
  std::promise<void> firstStarted;
  std::promise<void> secondPosted;
  std::thread poster([&] {
    firstStarted.get_future().wait();
    host.runOnUiThread([&] { order.push_back("second"); });
  });
  host.runOnUiThread([&] {
    firstStarted.set_value();
    // Give the poster its chance to append while this task still runs.
    std::this_thread::yield();
    order.push_back("first");
  });
  poster.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(PluginUiHostTest, CallsBeforeStartAndAfterStopRunNothing) {
  bool ran = false;
  EXPECT_FALSE(host.runOnUiThreadBool([&] { return ran = true; }));
  host.runOnUiThread([&] { ran = true; });
  ASSERT_TRUE(host.start());
  EXPECT_TRUE(host.start());  // a second start keeps the running thread
  std::thread::id first;
  EXPECT_TRUE(host.runOnUiThreadBool([&] {
    first = std::this_thread::get_id();
    return true;
  }));
  std::thread::id again;
  EXPECT_TRUE(host.runOnUiThreadBool([&] {
    again = std::this_thread::get_id();
    return true;
  }));
  EXPECT_EQ(first, again);
  host.stop();
  host.stop();
  EXPECT_FALSE(host.isRunning());
  EXPECT_FALSE(host.runOnUiThreadBool([&] { return ran = true; }));
  EXPECT_FALSE(ran);
  ASSERT_TRUE(host.start());  // a stopped host starts again
  EXPECT_TRUE(host.runOnUiThreadBool([] { return true; }));
}

TEST_F(PluginUiHostTest, ACallerThatGaveUpGetsTheTimeOutTextAndTheTaskStillEnds) {
  struct Case {
    const char* name;
    bool leaveNote;  // an earlier failure left a text behind
    bool boolTask;
    const char* expected;
  };
  const Case cases[] = {
      {"bool, nothing before", false, true, "UI task timeout while opening plugin editor"},
      {"void, nothing before", false, false, "UI task timeout while closing/stopping"},
      {"bool after a note", true, true, "UI task timeout: Cannot open X display"},
      {"void after a note", true, false, "UI task timeout: Cannot open X display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUiHost local;
    ASSERT_TRUE(local.start());
    if (c.leaveNote) {
      Vst3Processor processor;
      EXPECT_FALSE(local.openEditor(processor, -1, -1, "", 0, 0, nullptr, nullptr));
      EXPECT_EQ(local.lastError(), "Cannot open X display");
    }
    local.setTaskTimeout(std::chrono::milliseconds(1));
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto task = [release, finished, gate = release->get_future().share()] {
      gate.wait();
      *finished = true;
    };
    if (c.boolTask) {
      EXPECT_FALSE(local.runOnUiThreadBool(
          [task] {
            task();
            return true;
          },
          "/plugins/Slow.vst3"));
    } else {
      local.runOnUiThread(task, "/plugins/Slow.vst3");
    }
    EXPECT_EQ(local.lastError(), c.expected);
    // Once the task has returned the thread takes work again.
    release->set_value();
    local.setTaskTimeout(std::chrono::milliseconds(90000));
    while (local.stuckIn()) std::this_thread::yield();
    EXPECT_TRUE(local.runOnUiThreadBool([finished] { return finished->load(); }));
  }
}

// Every kind of call fails at once while the thread is stuck, with the stuck
// text in lastError, and the engine's exit waits for nothing.
TEST_F(PluginUiHostTest, AStuckThreadRefusesEveryCallAtOnceAndIsLetGoAtStop) {
  VELMOR::TEST::HostLogCapture log;
  auto local = std::make_unique<PluginUiHost>();
  ASSERT_TRUE(local->start());
  // A plug-in that does not return holds the thread; its own caller waits on.
  std::promise<void> release;
  std::promise<void> holding;
  std::thread holder([&] {
    local->runOnUiThread(
        [&holding, gate = release.get_future().share()] {
          holding.set_value();
          gate.wait();
        },
        "/plugins/Hang.vst3");
  });
  holding.get_future().wait();
  EXPECT_FALSE(local->stuckIn());
  // The first caller to give up finds it running: the thread is stuck in it.
  local->setTaskTimeout(std::chrono::milliseconds(1));
  std::string whyNot;
  EXPECT_FALSE(local->runOnUiThreadBool([] { return true; }, "/plugins/Gain.vst3", &whyNot));
  EXPECT_EQ(whyNot, "UI task timeout while opening plugin editor");
  ASSERT_EQ(local->stuckIn(), std::optional<std::string>("/plugins/Hang.vst3"));
  const std::string stuck =
      "Plugin UI thread is stuck in /plugins/Hang.vst3: a call into that plug-in has not returned";
  EXPECT_EQ(uiThreadStuckText("/plugins/Hang.vst3"), stuck);
  // Long waits from here on: a refusal must not come from a time-out.
  Vst3Processor processor("/plugins/Gain.vst3");
  const std::function<bool()> calls[] = {
      [&] { return local->runOnUiThreadBool([] { return true; }); },
      [&] { return local->openEditor(processor, -1, -1, "", 0, 0, nullptr, nullptr); },
      [&] { return local->focusEditorForProcessor(processor); },
      [&] { return local->closeEditorForProcessor(processor); },
      [&] { return local->closeEditor(); },
  };
  for (const auto& call : calls) {
    local->setTaskTimeout(std::chrono::milliseconds(90000));
    EXPECT_FALSE(call());
    EXPECT_EQ(local->lastError(), stuck);
  }
  local->stop();  // at once: a stuck thread gets no stop task to wait for
  EXPECT_TRUE(local->leftThreadBehind());
  int detached = 0;
  for (const auto& record : log.records()) {
    if (record.value("event", "") == "plugin_ui.thread_detached") {
      ++detached;
      EXPECT_EQ(record["payload"].value("plugin", ""), "/plugins/Hang.vst3");
    }
  }
  EXPECT_EQ(detached, 1);
  release.set_value();
  holder.join();
  local.reset();
}

TEST_F(PluginUiHostTest, StopLetsGoOfAThreadStuckInAPlugin) {
  VELMOR::TEST::HostLogCapture log;
  auto host2 = std::make_unique<PluginUiHost>();
  ASSERT_TRUE(host2->start());
  host2->setTaskTimeout(std::chrono::milliseconds(1));
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  host2->runOnUiThread([gate, ended] {
    gate.wait();
    *ended = true;
  });
  host2->stop();  // returns although the task still waits
  EXPECT_FALSE(host2->isRunning());
  int detached = 0;
  for (const auto& record : log.records()) {
    if (record.value("event", "") != "plugin_ui.thread_detached") continue;
    ++detached;
    EXPECT_EQ(record.value("level", ""), "warn");
  }
  EXPECT_EQ(detached, 1);
  host2.reset();  // and the host may go while the thread still runs
  release.set_value();
  while (!ended->load()) std::this_thread::yield();
}

// A caller that stopped waiting may free its processor and the outputs it
// handed over; the task, still queued behind a plug-in that holds the thread,
// must not reach into either when it runs (the sanitizer runs catch it).
TEST_F(PluginUiHostTest, ATaskKeepsItsProcessorAfterItsCallerGaveUp) {
  struct Case {
    const char* name;
    std::function<void(PluginUiHost&, Vst3Processor&)> call;
  };
  const Case cases[] = {
      {"close for processor", [](PluginUiHost& h, Vst3Processor& p) { h.closeEditorForProcessor(p); }},
      {"focus", [](PluginUiHost& h, Vst3Processor& p) { EXPECT_FALSE(h.focusEditorForProcessor(p)); }},
      {"open",
       [](PluginUiHost& h, Vst3Processor& p) {
         auto outputs = std::make_unique<int[]>(2);
         EXPECT_FALSE(h.openEditor(p, -1, -1, "", 800, 600, &outputs[0], &outputs[1]));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUiHost local;
    ASSERT_TRUE(local.start());
    // The thread is held by a task whose own caller waits on, so the call below
    // is queued behind it and its caller is the first to give up.
    std::promise<void> release;
    std::promise<void> holding;
    std::thread holder([&] {
      local.runOnUiThread([&holding, gate = release.get_future().share()] {
        holding.set_value();
        gate.wait();
      });
    });
    holding.get_future().wait();
    local.setTaskTimeout(std::chrono::milliseconds(1));
    auto processor = std::make_shared<Vst3Processor>();
    const std::weak_ptr<Vst3Processor> watch = processor;
    c.call(local, *processor);
    processor.reset();
    EXPECT_FALSE(watch.expired()) << "the waiting task holds the processor";
    release.set_value();
    holder.join();
    local.setTaskTimeout(std::chrono::milliseconds(90000));
    while (local.stuckIn()) std::this_thread::yield();
    local.runOnUiThread([] {});
    EXPECT_TRUE(watch.expired()) << "freed once the task has ended";
  }
}

TEST_F(PluginUiHostTest, WithoutADisplayLoadsRunButEditorsDoNotOpen) {
  ASSERT_TRUE(host.start());
  EXPECT_TRUE(host.runOnUiThreadBool([] { return true; }));
  Vst3Processor processor;
  int width = 7, height = 9;
  EXPECT_FALSE(host.openEditor(processor, -1, -1, "", 800, 600, &width, &height));
  EXPECT_EQ(host.lastError(), "Cannot open X display");
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 9);
  EXPECT_FALSE(host.focusEditorForProcessor(processor));
  EXPECT_EQ(host.lastError(), "Plugin UI is not open");
  host.closeEditorForProcessor(processor);  // closes the (absent) view all the same
  host.closeEditor();
}

// A plug-in's handler as the run loop sees it: counts its calls and references,
// and drains its descriptor when called.
class RunLoopClient final : public VELMOR::VST3::IEventHandler, public VELMOR::VST3::ITimerHandler {
 public:
  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID, void**) override { return VELMOR::VST3::kNoInterface; }
  VELMOR::VST3::uint32 addRef() override { return ++refs; }
  VELMOR::VST3::uint32 release() override { return --refs; }
  void onFDIsSet(VELMOR::VST3::FileDescriptor fd) override {
    std::lock_guard lock(mutex);
    ++fdCalls;
    char byte = 0;
    while (::read(fd, &byte, 1) == 1) ++bytesRead;
    changed.notify_all();
  }
  void onTimer() override {
    std::lock_guard lock(mutex);
    ++timerCalls;
    changed.notify_all();
  }
  // Waits (a minute at most: the machine may be loaded) until `done` holds.
  bool waitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), done);
  }
  int fds() {
    std::lock_guard lock(mutex);
    return fdCalls;
  }
  int timers() {
    std::lock_guard lock(mutex);
    return timerCalls;
  }

  std::atomic<VELMOR::VST3::uint32> refs{1};
  std::mutex mutex;
  std::condition_variable changed;
  int fdCalls = 0;
  int bytesRead = 0;
  int timerCalls = 0;
};

class UiRunLoopTest : public PluginUiHostTest {
 protected:
  void SetUp() override {
    PluginUiHostTest::SetUp();
    ASSERT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_TRUE(host.start());
  }
  void TearDown() override {
    host.runOnUiThread([&] { loop->dropAll(); });
    PluginUiHostTest::TearDown();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  // One turn of the UI loop has gone by after the second of two tasks has answered.
  void turn() {
    host.runOnUiThread([] {});
    host.runOnUiThread([] {});
  }
  VELMOR::VST3::tresult onUi(const std::function<VELMOR::VST3::tresult()>& call) {
    VELMOR::VST3::tresult r = VELMOR::VST3::kInternalError;
    host.runOnUiThread([&] { r = call(); });
    return r;
  }
  // A client's references as the UI thread sees them between turns: a call in progress there
  // holds one more for its length.
  std::uint32_t refsOnUi(const RunLoopClient& c) {
    std::uint32_t refs = 0;
    onUi([&] {
      refs = c.refs.load();
      return VELMOR::VST3::kResultOk;
    });
    return refs;
  }

  int pipe_[2] = {-1, -1};
  VELMOR::VST3::Ref<PluginUiRunLoop> loop = PluginUiRunLoop::create();
  RunLoopClient client;
};

TEST_F(UiRunLoopTest, AnEventHandlerIsCalledEveryTurnReadyOrNotAndWhenItsDescriptorIsReady) {
  using namespace VELMOR::VST3;
  ASSERT_EQ(onUi([&] { return loop->registerEventHandler(&client, pipe_[0]); }), kResultOk);
  EXPECT_EQ(refsOnUi(client), 2u) << "held while registered";
  // Nothing was written: only a call whatever poll said reaches the handler, as
  // a toolkit that has already read its events into its own queue needs.
  turn();
  EXPECT_GE(client.fds(), 1);

  // Data alone wakes the loop, without a task.
  const int before = client.fds();
  ASSERT_EQ(::write(pipe_[1], "x", 1), 1);
  EXPECT_TRUE(client.waitUntil([&] { return client.bytesRead == 1; }));
  EXPECT_GT(client.fds(), before);

  ASSERT_EQ(onUi([&] { return loop->unregisterEventHandler(&client); }), kResultOk);
  EXPECT_EQ(refsOnUi(client), 1u) << "given back once unregistered";
  const int left = client.fds();
  ASSERT_EQ(::write(pipe_[1], "y", 1), 1);
  turn();
  EXPECT_EQ(client.fds(), left);
  EXPECT_EQ(onUi([&] { return loop->unregisterEventHandler(&client); }), kResultFalse);
}

TEST_F(UiRunLoopTest, ATimerFiresAgainAndAgainUntilItIsUnregistered) {
  using namespace VELMOR::VST3;
  ASSERT_EQ(onUi([&] { return loop->registerTimer(&client, 5); }), kResultOk);
  EXPECT_TRUE(client.waitUntil([&] { return client.timerCalls >= 3; }));

  // Once unregistered it fires no more while another timer of the same interval fires three times.
  RunLoopClient other;
  int stopped = 0;
  ASSERT_EQ(onUi([&] {
              stopped = client.timers();
              const tresult r = loop->unregisterTimer(&client);
              loop->registerTimer(&other, 5);
              return r;
            }),
            kResultOk);
  EXPECT_TRUE(other.waitUntil([&] { return other.timerCalls >= 3; }));
  EXPECT_EQ(client.timers(), stopped);
  EXPECT_EQ(refsOnUi(client), 1u);
  EXPECT_EQ(refsOnUi(other), 2u);
  host.runOnUiThread([&] { loop->dropAll(); });  // as an unload does
  EXPECT_EQ(other.refs.load(), 1u);
}

}  // namespace
