/*
 * Drives a PluginLoadExecutor through its life: submissions refused before start, jobs run one
 * after another, results collected by id, and a stop while work is pending. Jobs are plain lambdas
 * returning a CommandResult, so no plug-in is loaded. Where a test needs a job to stay running,
 * the lambda spins on an atomic flag that the test thread sets later. The polling helpers bring
 * the test thread to a known job state before it checks anything that depends on timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "plugins/PluginLoadExecutor.h"

using AUDIO_PROCESSING::PluginLoadExecutor;
using IPC::CommandResult;

namespace {

// Waits until the job is in a state other than those given (a minute at most).
void waitLeaves(PluginLoadExecutor& executor, std::uint32_t id, std::initializer_list<const char*> states) {
  // A timeout is not reported here: the helper just returns, and the caller's own expectations
  // then fail. It also returns at once for an id the executor doesn't know.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::string state;
  while (executor.jobState(id, state) && std::chrono::steady_clock::now() < until) {
    if (std::find(states.begin(), states.end(), state) == states.end()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Any state but these two counts as finished, so a failed job ends the wait as well.
void waitFinished(PluginLoadExecutor& executor, std::uint32_t id) { waitLeaves(executor, id, {"queued", "running"}); }

}  // namespace

TEST(PluginLoadExecutor, JobsRunInOrderAndHandOverTheirResultOnce) {
  PluginLoadExecutor executor;
  EXPECT_EQ(executor.submit([] { return IPC::makeOkResult("{}"); }), 0u);  // not running yet
  executor.start();
  std::atomic<bool> release{false};
  const auto first = executor.submit([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return IPC::makeOkResult(R"({"loaded":1})");
  });
  const auto second =
      executor.submit([] { return IPC::makeErrorResult("INVALID_ARGUMENT", "Target channel is unknown"); });
  // A throwing job must become an INTERNAL error carrying the exception's text, and must not take
  // the worker down. The return type is spelled out because the body has no return to deduce it
  // from.
  const auto third = executor.submit([]() -> CommandResult { throw std::runtime_error("bad module"); });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(third, 3u);

  std::string state;
  // Reliably queued, since the first job can't end before release is set.
  ASSERT_TRUE(executor.jobState(second, state));
  EXPECT_EQ(state, "queued");
  CommandResult r;
  // An early take must leave the job in place; the same id is taken successfully below.
  EXPECT_EQ(executor.takeResult(first, r), PluginLoadExecutor::TakeOutcome::NotFinished);
  release = true;
  // Waiting for the last job covers all three, as they run in submission order.
  waitFinished(executor, third);

  EXPECT_EQ(executor.takeResult(first, r), PluginLoadExecutor::TakeOutcome::Taken);
  EXPECT_EQ(r.payload, R"({"loaded":1})");
  EXPECT_EQ(executor.takeResult(first, r), PluginLoadExecutor::TakeOutcome::NoSuchJob);
  ASSERT_TRUE(executor.jobState(second, state));
  EXPECT_EQ(state, "failed");
  EXPECT_EQ(executor.takeResult(second, r), PluginLoadExecutor::TakeOutcome::Taken);
  EXPECT_EQ(r.error.message, "Target channel is unknown");
  EXPECT_EQ(executor.takeResult(third, r), PluginLoadExecutor::TakeOutcome::Taken);
  EXPECT_EQ(r.error.code, "INTERNAL");
  EXPECT_EQ(r.error.message, "bad module");
  // 0 is what a refused submit returns, so it must never name a job.
  EXPECT_FALSE(executor.jobState(0, state));
}

TEST(PluginLoadExecutor, KeepsAtMost32FinishedJobs) {
  PluginLoadExecutor executor;
  executor.start();
  std::uint32_t last = 0;
  for (int i = 0; i < 33; ++i) last = executor.submit([] { return IPC::makeOkResult("{}"); });
  waitFinished(executor, last);
  std::string state;
  // All 33 are still held: finishing a job drops nothing, the limit is applied by the next submit.
  // That one drops job 1 and leaves 2 to 33, which is 32.
  EXPECT_TRUE(executor.jobState(1, state));
  const auto next = executor.submit([] { return IPC::makeOkResult("{}"); });
  EXPECT_EQ(next, 34u);
  EXPECT_FALSE(executor.jobState(1, state));  // the oldest finished job was dropped
  EXPECT_TRUE(executor.jobState(2, state));
}

TEST(PluginLoadExecutor, StopFailsQueuedJobsAndFinishesTheRunningOne) {
  PluginLoadExecutor executor;
  executor.start();
  std::atomic<bool> release{false};
  const auto running = executor.submit([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return IPC::makeOkResult("{}");
  });
  const auto queued1 = executor.submit([] { return IPC::makeOkResult("{}"); });
  const auto queued2 = executor.submit([] { return IPC::makeOkResult("{}"); });
  // Without this wait the stop could find the first job still queued and fail it too.
  waitLeaves(executor, running, {"queued"});
  // Needs its own thread: stop blocks until the running job ends, and that job waits for the
  // release set below.
  std::thread stopper([&] { executor.stop(); });
  // The stop fails the queued jobs at once and then waits for the running one.
  waitLeaves(executor, queued2, {"queued"});
  std::string state;
  EXPECT_TRUE(executor.jobState(running, state));
  EXPECT_EQ(state, "running");
  release = true;
  stopper.join();
  CommandResult r;
  EXPECT_EQ(executor.takeResult(running, r), PluginLoadExecutor::TakeOutcome::Taken);
  EXPECT_TRUE(r.ok);
  // Results stay collectable after the stop, including those of jobs that never ran.
  for (const auto id : {queued1, queued2}) {
    EXPECT_EQ(executor.takeResult(id, r), PluginLoadExecutor::TakeOutcome::Taken);
    EXPECT_EQ(r.error.code, "BUSY");
    EXPECT_EQ(r.error.message, "Engine is shutting down");
  }
  EXPECT_EQ(executor.submit([] { return IPC::makeOkResult("{}"); }), 0u);
}
