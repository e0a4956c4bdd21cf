#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "audio/ControlExecutor.h"

using AUDIO_PROCESSING::ControlExecutor;
using IPC::CommandResult;

TEST(ControlExecutor, RunsTasksInSubmissionOrderOnOneThread) {
  ControlExecutor executor;
  ASSERT_TRUE(executor.start());
  ASSERT_TRUE(executor.start());  // a second start keeps the one thread
  std::vector<int> order;
  std::thread::id controlThread;
  std::vector<std::thread> submitters;
  std::atomic<int> next{0};
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        executor.submit([&] {
          if (controlThread == std::thread::id{}) controlThread = std::this_thread::get_id();
          EXPECT_EQ(std::this_thread::get_id(), controlThread);
          order.push_back(next++);
          return IPC::makeOkResult("{}");
        });
      }
    });
  }
  for (auto& s : submitters) s.join();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(controlThread, std::this_thread::get_id());
}

TEST(ControlExecutor, ExceptionsBecomeInternalErrors) {
  ControlExecutor executor;
  executor.start();
  const CommandResult std = executor.submit([]() -> CommandResult { throw std::runtime_error("device gone"); });
  EXPECT_FALSE(std.ok);
  EXPECT_EQ(std.error.code, "INTERNAL");
  EXPECT_EQ(std.error.message, "device gone");
  const CommandResult other = executor.submit([]() -> CommandResult { throw 42; });
  EXPECT_EQ(other.error.message, "Unhandled exception in control task");
  EXPECT_TRUE(executor.submit([] { return IPC::makeOkResult("{\"after\":1}"); }).ok);
  const CommandResult empty = executor.submit({});
  EXPECT_EQ(empty.error.code, "INVALID_ARGUMENT");
  EXPECT_EQ(empty.error.message, "Control task is empty");
}

TEST(ControlExecutor, StopRunsQueuedTasksThenRefusesNewOnes) {
  ControlExecutor executor;
  executor.start();
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  const auto until = [](const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread blocker([&] {
    executor.submit([&] {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ran;
      return IPC::makeOkResult("{}");
    });
  });
  until([&] { return started.load(); });
  std::thread queued([&] {
    executor.submit([&] {
      ++ran;
      return IPC::makeOkResult("{}");
    });
  });
  until([&] { return executor.queuedCount() == 1; });
  std::thread stopper([&] { executor.stop(); });
  until([&] { return !executor.acceptsTasks(); });
  const CommandResult refused = executor.submit([&] {
    ++ran;
    return IPC::makeOkResult("{}");
  });
  EXPECT_EQ(refused.error.code, "BUSY");
  EXPECT_EQ(refused.error.message, "Control executor is not running");
  release = true;
  blocker.join();
  queued.join();
  stopper.join();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(executor.submit([] { return IPC::makeOkResult("{}"); }).error.code, "BUSY");
  executor.stop();  // stopping a stopped executor does nothing
  ASSERT_TRUE(executor.start());
  EXPECT_TRUE(executor.submit([] { return IPC::makeOkResult("{}"); }).ok);
}

// A task that may run on its caller does so only while nothing else runs or waits: the tasks
// still run one at a time in submission order, whichever thread runs them.
TEST(ControlExecutor, RunsOnTheCallerOnlyWhenNothingElseRunsOrWaits) {
  ControlExecutor executor;
  ASSERT_TRUE(executor.start());
  const auto here = std::this_thread::get_id();
  std::thread::id ranOn;
  EXPECT_TRUE(executor
                  .submitOrRunHere([&] {
                    ranOn = std::this_thread::get_id();
                    return IPC::makeOkResult("{\"n\":1}");
                  })
                  .ok);
  EXPECT_EQ(ranOn, here);

  std::vector<std::string> order;
  std::mutex orderMutex;
  const auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(what);
  };
  const auto until = [](const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };

  // Behind a task of the control thread, it waits its turn there.
  std::atomic<bool> started{false}, release{false};
  std::thread blocker([&] {
    executor.submit([&] {
      started = true;
      until([&] { return release.load(); });
      note("blocker");
      return IPC::makeOkResult("{}");
    });
  });
  until([&] { return started.load(); });
  std::thread::id behindOn;
  std::thread behind([&] {
    executor.submitOrRunHere([&] {
      behindOn = std::this_thread::get_id();
      note("behind");
      return IPC::makeOkResult("{}");
    });
  });
  until([&] { return executor.queuedCount() == 1; });
  release = true;
  blocker.join();
  behind.join();
  EXPECT_NE(behindOn, here);
  EXPECT_NE(behindOn, std::thread::id{});

  // A task submitted while one runs on its caller starts only after that one has returned.
  std::atomic<bool> inlineStarted{false}, inlineRelease{false};
  std::thread inlineRunner([&] {
    executor.submitOrRunHere([&] {
      inlineStarted = true;
      until([&] { return inlineRelease.load(); });
      note("inline");
      return IPC::makeOkResult("{}");
    });
  });
  until([&] { return inlineStarted.load(); });
  std::thread queued([&] {
    executor.submit([&] {
      note("queued");
      return IPC::makeOkResult("{}");
    });
  });
  until([&] { return executor.queuedCount() == 1; });
  inlineRelease = true;
  inlineRunner.join();
  queued.join();
  EXPECT_EQ(order, (std::vector<std::string>{"blocker", "behind", "inline", "queued"}));

  const CommandResult failing = executor.submitOrRunHere([]() -> CommandResult { throw std::runtime_error("gone"); });
  EXPECT_EQ(failing.error.code, "INTERNAL");
  EXPECT_EQ(failing.error.message, "gone");
  executor.stop();
  EXPECT_EQ(executor.submitOrRunHere([] { return IPC::makeOkResult("{}"); }).error.code, "BUSY");
}
