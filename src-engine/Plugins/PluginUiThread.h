#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Plugins/PluginEditorWindows.h"
#include "Plugins/PluginUiContext.h"
#include "Plugins/UiErrorText.h"
#include "Plugins/UiEventSources.h"

namespace AUDIO_PROCESSING {

// One run of the plug-in UI thread: its task queue, its wake-up eventfd, its
// loop and the editor windows. Shared by the host and the thread itself, so a
// thread the host had to let go keeps what it uses until it ends.
class PluginUiThread final : public PluginUiContext {
 public:
  using Task = std::function<void()>;

  explicit PluginUiThread(std::shared_ptr<UiErrorText> lastError);
  ~PluginUiThread();
  PluginUiThread(const PluginUiThread&) = delete;
  PluginUiThread& operator=(const PluginUiThread&) = delete;

  // The thread's own body; sets `ready` once it runs or failed to set up.
  static void threadMain(std::shared_ptr<PluginUiThread> self, std::promise<bool> ready);

  // Any thread: appends the task and wakes the loop. False (and the task
  // dropped) once the thread has run its last tasks and will run no more.
  bool postTask(Task task);
  // UI thread: the loop ends after the current turn.
  void requestQuit() { quit_ = true; }

  bool running() const { return running_.load(); }
  bool isUiThread() const { return std::this_thread::get_id() == threadId_.load(); }
  PluginEditorWindows& editors() { return editors_; }
  UiErrorText& lastError() { return *lastError_; }

  std::shared_ptr<UiEventSources> eventSources() override { return sources_; }
  bool resizeEditorHost(std::uintptr_t host, int width, int height) override;
  bool resizeEditorFrame(std::uintptr_t host, int width, int height) override;

 private:
  void runLoop();
  void runTasks();
  // After the loop: runs what is queued, until nothing is, then refuses new tasks.
  void drainAndClose();
  std::deque<Task> takeTasks();

  std::shared_ptr<UiErrorText> lastError_;
  std::mutex taskMutex_;
  std::deque<Task> tasks_;
  bool closed_ = false;  // guarded by taskMutex_
  int wakeFd_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> threadId_{};
  bool quit_ = false;
  std::shared_ptr<UiEventSources> sources_ = std::make_shared<UiEventSources>();
  PluginEditorWindows editors_;
};

}  // namespace AUDIO_PROCESSING
