// The task threads: work started on them is let go of before it counts as ended,
// and once the stop has begun nothing new starts.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "commands/TaskThreads.h"

using namespace std::chrono_literals;
using velmor::commands::TaskThreads;

namespace {

// Waits up to ten seconds for `ready`.
template <class Ready>
bool eventually(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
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
