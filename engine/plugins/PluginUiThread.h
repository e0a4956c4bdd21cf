#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "plugins/PluginEditorWindows.h"
#include "plugins/PluginUiContext.h"
#include "plugins/UiErrorText.h"
#include "plugins/UiEventSources.h"

namespace AUDIO_PROCESSING {

// One run of the plug-in UI thread: its task queue, its wake-up eventfd, its
// loop and the editor windows. Shared by the host and the thread itself, so a
// thread the host had to let go keeps what it uses until it ends.
class PluginUiThread final : public PluginUiContext {
 public:
  using Task = std::function<void()>;
  // What the thread is busy with: the plug-in (its path) a task works on, or
  // empty when the task names none.
  struct Labelled {
    Task run;
    std::string label;
  };

  explicit PluginUiThread(std::shared_ptr<UiErrorText> lastError);
  ~PluginUiThread();
  PluginUiThread(const PluginUiThread&) = delete;
  PluginUiThread& operator=(const PluginUiThread&) = delete;

  // The thread's own body; sets `ready` once it runs or failed to set up.
  static void threadMain(std::shared_ptr<PluginUiThread> self, std::promise<bool> ready);

  // Any thread: appends the task and wakes the loop. False (and the task
  // dropped) once the thread has run its last tasks and will run no more.
  bool postTask(Task task, std::string label = {});
  // UI thread: the loop ends after the current turn.
  void requestQuit() { quit_ = true; }

  bool running() const { return running_.load(); }

  // A caller gave up waiting: the task running now (if any) has overrun, and the
  // thread counts as stuck in it until it returns. The answer is that task's
  // label; none when no task runs (the caller's own task waits its turn).
  std::optional<std::string> markOverrun();
  // The label of the task that overran its waiter and still runs, if one does.
  std::optional<std::string> stuckIn() const;
  // UI thread: the running task's plug-in work is over (its answer is about to
  // go out); a caller woken by that answer finds the thread free again.
  void endBusy();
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
  std::deque<Labelled> takeTasks();
  void runOne(Labelled& task);
  void dispatchEvents(const std::function<void()>& dispatch);
  void beginBusy(const std::string& label);

  std::shared_ptr<UiErrorText> lastError_;
  std::mutex taskMutex_;
  std::deque<Labelled> tasks_;
  mutable std::mutex stateMutex_;  // guards the three below
  bool taskRunning_ = false;
  bool overran_ = false;
  std::string runningLabel_;
  bool closed_ = false;  // guarded by taskMutex_
  int wakeFd_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> threadId_{};
  bool quit_ = false;
  std::shared_ptr<UiEventSources> sources_ = std::make_shared<UiEventSources>();
  PluginEditorWindows editors_;
};

}  // namespace AUDIO_PROCESSING
