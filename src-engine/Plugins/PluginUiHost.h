#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace AUDIO_PROCESSING {

struct PluginUiCompletion;

// The thread on which plug-in instances and their editor windows live. Tasks
// posted to it run in order; a caller waits for its task at most 90 seconds.
class PluginUiHost {
 public:
  using Task = std::function<void()>;

  PluginUiHost() = default;
  ~PluginUiHost();
  PluginUiHost(const PluginUiHost&) = delete;
  PluginUiHost& operator=(const PluginUiHost&) = delete;

  bool start();
  void stop();
  bool isRunning() const;

  // Runs the task on the UI thread and waits for it (at most 90 s). Returns
  // false when the UI thread does not run or the wait timed out.
  bool runOnUiThread(Task task);
  void closeEditor();
  bool isUiThread() const { return std::this_thread::get_id() == threadId_; }

  std::string lastError() const;
  // How long runOnUiThread waits; tests shorten it.
  void setTaskTimeout(std::chrono::milliseconds timeout) { taskTimeout_ = timeout; }

 private:
  struct Pending {
    Task task;
    std::shared_ptr<PluginUiCompletion> done;
  };
  void loop();
  bool post(Task task, bool stopAfter);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  std::thread thread_;
  std::thread::id threadId_;
  bool running_ = false;
  bool stopRequested_ = false;
  std::string lastError_;
  std::chrono::milliseconds taskTimeout_{90000};
};

}  // namespace AUDIO_PROCESSING
