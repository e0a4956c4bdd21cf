#include "PluginUiHost.h"

#include <chrono>

namespace AUDIO_PROCESSING {

struct PluginUiCompletion {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
};

PluginUiHost::~PluginUiHost() { stop(); }

bool PluginUiHost::start() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_) return true;
  stopRequested_ = false;
  bool ready = false;
  bool reported = false;
  std::condition_variable readyCv;
  try {
    thread_ = std::thread([this, &ready, &reported, &readyCv] {
      {
        std::lock_guard<std::mutex> l(mutex_);
        threadId_ = std::this_thread::get_id();
        ready = true;
        reported = true;
        // Notify under the lock: the waiter's condition variable lives on its stack.
        readyCv.notify_all();
      }
      loop();
    });
  } catch (const std::system_error&) {
    return false;
  }
  readyCv.wait(lock, [&] { return reported; });
  if (!ready) {
    lock.unlock();
    thread_.join();
    return false;
  }
  running_ = true;
  return true;
}

bool PluginUiHost::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

std::string PluginUiHost::lastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

bool PluginUiHost::post(Task task, bool stopAfter) {
  auto done = std::make_shared<PluginUiCompletion>();
  std::chrono::milliseconds timeout;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopRequested_) return false;
    if (stopAfter) stopRequested_ = true;
    queue_.push_back(Pending{std::move(task), done});
    timeout = taskTimeout_;
  }
  wake_.notify_one();
  std::unique_lock<std::mutex> lock(done->mutex);
  if (!done->cv.wait_for(lock, timeout, [&] { return done->finished; })) {
    std::lock_guard<std::mutex> l(mutex_);
    lastError_ = "UI task timeout: UI task timeout while closing/stopping";
    return false;
  }
  return true;
}

bool PluginUiHost::runOnUiThread(Task task) {
  if (!task) return false;
  if (isUiThread()) {
    task();
    return true;
  }
  return post(std::move(task), false);
}

void PluginUiHost::closeEditor() {
  // No editor window can be open until plug-in editors are hosted; the close
  // still runs on the UI thread so that it is ordered after pending UI work.
  runOnUiThread([] {});
}

void PluginUiHost::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
  }
  post([] {}, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  threadId_ = {};
  queue_.clear();
}

void PluginUiHost::loop() {
  for (;;) {
    Pending next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopRequested_ || !queue_.empty(); });
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      next.task();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      lastError_ = "UI task threw an exception";
    }
    {
      std::lock_guard<std::mutex> lock(next.done->mutex);
      next.done->finished = true;
    }
    next.done->cv.notify_all();
  }
}

}  // namespace AUDIO_PROCESSING
