// The plug-in UI thread's own queue, posted to without waiting, so a test can
// know the order in which tasks entered it. Headless, as the engine runs
// without a display.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/PluginUiThread.h"

using namespace AUDIO_PROCESSING;

namespace {

class PluginUiThreadQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* display = std::getenv("DISPLAY")) saved_ = display;
    ::unsetenv("DISPLAY");
    std::promise<bool> ready;
    std::future<bool> answer = ready.get_future();
    thread_ = std::thread(&PluginUiThread::threadMain, ui, std::move(ready));
    ASSERT_TRUE(answer.get());
  }
  void TearDown() override {
    ui->postTask([ui = ui.get()] { ui->requestQuit(); });
    thread_.join();
    if (!saved_.empty()) ::setenv("DISPLAY", saved_.c_str(), 1);
  }
  // Returns once every task posted before has run.
  void settle() {
    std::promise<void> done;
    ui->postTask([&] { done.set_value(); });
    done.get_future().wait();
  }
  // Holds the thread until the returned promise is set, so the queue fills.
  std::promise<void> block() {
    std::promise<void> release;
    ui->postTask([gate = release.get_future().share()] { gate.wait(); });
    return release;
  }

  std::shared_ptr<PluginUiThread> ui = std::make_shared<PluginUiThread>(std::make_shared<UiErrorText>());

 private:
  std::thread thread_;
  std::string saved_;
};

TEST_F(PluginUiThreadQueue, TasksOfTwoThreadsRunInTheOrderTheyEnteredAFullQueue) {
  std::promise<void> release = block();
  std::mutex mutex;
  std::vector<std::string> posted;
  std::vector<std::string> ran;
  std::atomic<bool> offThread{false};
  // The two posters take turns, so the order they enter the queue is known.
  std::atomic<int> turn{0};
  constexpr int kEach = 25;
  auto poster = [&](int who) {
    for (int i = 0; i < kEach; ++i) {
      while (turn.load() % 2 != who) std::this_thread::yield();
      const std::string name = std::string(who == 0 ? "a" : "b") + std::to_string(i);
      {
        std::lock_guard lock(mutex);
        posted.push_back(name);
      }
      ui->postTask([&, name] {
        if (!ui->isUiThread()) offThread = true;
        std::lock_guard lock(mutex);
        ran.push_back(name);
      });
      ++turn;
    }
  };
  std::thread a(poster, 0);
  std::thread b(poster, 1);
  a.join();
  b.join();
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty()) << "nothing runs while the thread is held";
  }
  release.set_value();
  settle();
  EXPECT_FALSE(offThread);
  EXPECT_EQ(ran.size(), 2u * kEach);
  EXPECT_EQ(ran, posted);
}

TEST_F(PluginUiThreadQueue, ATaskPostedWhileAnotherRunsRunsAfterIt) {
  std::vector<std::string> order;
  std::promise<void> firstStarted;
  std::promise<void> secondPosted;
  std::thread poster([&] {
    firstStarted.get_future().wait();
    ui->postTask([&] { order.push_back("second"); });
    secondPosted.set_value();
  });
  ui->postTask([&] {
    firstStarted.set_value();
    // The second task is in the queue before this one ends.
    secondPosted.get_future().wait();
    order.push_back("first");
  });
  poster.join();
  settle();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(PluginUiThreadEnd, TasksQueuedAtTheEndRunAndLaterOnesAreRefused) {
  auto ui = std::make_shared<PluginUiThread>(std::make_shared<UiErrorText>());
  std::promise<bool> ready;
  std::future<bool> answer = ready.get_future();
  std::thread thread(&PluginUiThread::threadMain, ui, std::move(ready));
  ASSERT_TRUE(answer.get());
  std::vector<std::string> ran;
  EXPECT_TRUE(ui->postTask([&] {
    ui->requestQuit();
    // Posted after the quit: still run before the thread ends.
    EXPECT_TRUE(ui->postTask([&] { ran.push_back("late"); }));
    ran.push_back("quit");
  }));
  thread.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"quit", "late"}));
  EXPECT_FALSE(ui->running());
  // A caller posting now would wait for nothing: refused at once.
  bool refusedRan = false;
  EXPECT_FALSE(ui->postTask([&] { refusedRan = true; }));
  EXPECT_FALSE(refusedRan);
}

}  // namespace
