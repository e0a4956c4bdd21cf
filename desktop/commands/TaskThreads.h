#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

// The threads of the desktop's work that goes on after a command has returned:
// plug-in loads, prints and scan jobs. They reach into the application and its
// engine manager, so they must not outlive them: the application stops them when
// its event loop has ended, before either goes.
namespace velmor::commands {

class TaskThreads {
 public:
  TaskThreads() = default;
  // Stops without a bound: every task has ended when it returns.
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // Runs `task` on a thread of its own, named "desktop-task". False, with the
  // reason, once stop() has begun or when no thread can be had; `task` is then
  // dropped before this returns. What a task holds is let go before it counts as
  // ended.
  bool start(std::function<void()> task, std::string* error = nullptr);

  // What the tasks look at to end early: asked for by stop(). A stop callback on
  // it runs on the thread that calls stop(), so a task waiting for the main
  // thread is released by it.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Refuses new tasks, asks the running ones to stop and waits up to `bound` for
  // them. The number still running then; 0 means every thread has been joined.
  std::size_t stop(std::chrono::milliseconds bound);

 private:
  struct Entry {
    std::thread thread;
    bool ended = false;
  };
  // Joins the threads whose tasks have ended; the lock is held.
  void reap();
  bool all_ended() const;

  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Entry> threads_;
  bool stopping_ = false;
};

}  // namespace velmor::commands
