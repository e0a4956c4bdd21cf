#include "commands/TaskThreads.h"

#include <algorithm>
#include <pthread.h>
#include <system_error>

namespace velmor::commands {

TaskThreads::~TaskThreads() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  lock.unlock();
  stop_.request_stop();
  lock.lock();
  changed_.wait(lock, [this] { return all_ended(); });
  reap();
}

bool TaskThreads::start(std::function<void()> task, std::string* error) {
  std::unique_lock lock(mutex_);
  reap();
  if (stopping_) {
    if (error) *error = "the application is exiting";
    lock.unlock();
    task = nullptr;  // outside the lock: what it holds may answer a call as it goes
    return false;
  }
  const auto entry = threads_.emplace(threads_.end());
  try {
    entry->thread = std::thread([this, entry, task = std::move(task)]() mutable {
      pthread_setname_np(pthread_self(), "desktop-task");
      task();
      task = nullptr;
      std::lock_guard ended(mutex_);
      entry->ended = true;
      changed_.notify_all();
    });
  } catch (const std::system_error& e) {
    threads_.erase(entry);
    if (error) *error = e.what();
    return false;
  }
  return true;
}

std::size_t TaskThreads::stop(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  lock.unlock();
  // The stop callbacks run here; they must not find the lock held.
  stop_.request_stop();
  lock.lock();
  changed_.wait_for(lock, bound, [this] { return all_ended(); });
  reap();
  return threads_.size();
}

void TaskThreads::reap() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (!it->ended) {
      ++it;
      continue;
    }
    // It has marked itself ended under the lock and only returns now.
    it->thread.join();
    it = threads_.erase(it);
  }
}

bool TaskThreads::all_ended() const {
  return std::all_of(threads_.begin(), threads_.end(), [](const Entry& e) { return e.ended; });
}

}  // namespace velmor::commands
