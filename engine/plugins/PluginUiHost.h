#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "plugins/PluginUiLimits.h"

namespace AUDIO_PROCESSING {

class PluginUiThread;
class UiErrorText;
class Vst3Processor;

// The thread on which plug-in modules, instances and their editor windows
// live. Other threads hand it tasks, which run one at a time in the order
// they were posted; a caller waits for its task at most 90 seconds. The thread
// runs without a display too (loads need none); editors then cannot open.
//
// A task that outlasts its caller's wait leaves the thread stuck in it (in a
// plug-in that does not return): from then on every call fails at once with
// the text of uiThreadStuckText naming that plug-in, until the task returns.
// Tasks carry a label, the path of the plug-in they work on, for that text.
class PluginUiHost {
 public:
  PluginUiHost();
  ~PluginUiHost();
  PluginUiHost(const PluginUiHost&) = delete;
  PluginUiHost& operator=(const PluginUiHost&) = delete;

  // True once the thread runs; waits for it without a time-out.
  bool start();
  // Closes every editor window and ends the thread, waiting a few seconds at
  // most (none when the thread is known stuck). A thread still stuck in a
  // plug-in then is let go (and logged) rather than holding up the engine's exit.
  void stop();
  bool isRunning() const;
  bool isUiThread() const;
  // From now on every wait ends `grace` from now at the latest (the engine is
  // going away); a later start() lifts it.
  void beginShutdown(std::chrono::milliseconds grace);
  // A stop had to let the thread go while it was inside a plug-in.
  bool leftThreadBehind() const { return leftBehind_.load(); }

  void runOnUiThread(std::function<void()> task, const std::string& label = {});
  // False when the thread does not run, is stuck, or the task did not answer in
  // time, or when the task answered false. `whyNot`, when given, gets the reason
  // for the first three (empty when the task ran and answered false).
  bool runOnUiThreadBool(std::function<bool()> task, const std::string& label = {}, std::string* whyNot = nullptr);

  // The editor operations' tasks take their own reference to a processor its
  // owners share, so a caller that timed out may let go of it at once.
  // x, y < 0 centre the window; panel sizes <= 0 leave the view its own size.
  // On true the editor's size is in the outputs (each may be null); a caller
  // that timed out gets nothing written to them.
  bool openEditor(Vst3Processor& processor, int x, int y, const std::string& title, int panelWidth, int panelHeight,
                  int* outWidth, int* outHeight);
  // `whyNot`, when given, says why the focus could not even be tried (the thread
  // stuck, not running or not answering in time); empty when the window is not open.
  bool focusEditorForProcessor(Vst3Processor& processor, std::string* whyNot = nullptr);
  // False when the close did not run (in time); lastError() says why.
  bool closeEditor();
  bool closeEditorForProcessor(Vst3Processor& processor);

  std::string lastError() const;
  // The label of the task the thread is stuck in (empty label: unnamed), if it is.
  std::optional<std::string> stuckIn() const;
  // How long a caller waits for its task; tests shorten it.
  void setTaskTimeout(std::chrono::milliseconds timeout) { taskTimeout_.store(timeout); }

  struct WaitBoard;

 private:
  std::shared_ptr<PluginUiThread> thread() const;
  // Posts the task and waits for it; false (with the reason in whyNot) when it
  // could not run or did not answer in time.
  bool invoke(std::function<bool()> task, const std::string& label, const char* timeoutText, bool& answer,
              std::string* whyNot, std::chrono::milliseconds limit);
  bool invokeBool(std::function<bool()> task, const std::string& label, std::string* whyNot = nullptr);
  bool invokeVoid(std::function<void()> task, const std::string& label, std::string* whyNot = nullptr);

  std::shared_ptr<UiErrorText> lastError_;
  std::shared_ptr<WaitBoard> board_;
  mutable std::mutex mutex_;  // guards thread_ and uiThread_
  std::shared_ptr<PluginUiThread> thread_;
  std::thread uiThread_;
  std::atomic<std::chrono::milliseconds> taskTimeout_{kUiTaskTimeout};
  std::atomic<bool> leftBehind_{false};
};

}  // namespace AUDIO_PROCESSING
