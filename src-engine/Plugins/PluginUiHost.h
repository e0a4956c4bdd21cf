#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Plugins/PluginUiLimits.h"

namespace AUDIO_PROCESSING {

class PluginUiThread;
class UiErrorText;
class Vst3Processor;

// The thread on which plug-in modules, instances and their editor windows
// live. Other threads hand it tasks, which run one at a time in the order
// they were posted; a caller waits for its task at most 90 seconds. The thread
// runs without a display too (loads need none); editors then cannot open.
class PluginUiHost {
 public:
  PluginUiHost();
  ~PluginUiHost();
  PluginUiHost(const PluginUiHost&) = delete;
  PluginUiHost& operator=(const PluginUiHost&) = delete;

  // True once the thread runs; waits for it without a time-out.
  bool start();
  // Closes every editor window and ends the thread. A thread still stuck in a
  // plug-in when its stop task timed out is let go (and logged) rather than
  // holding up the engine's exit.
  void stop();
  bool isRunning() const;
  bool isUiThread() const;

  void runOnUiThread(std::function<void()> task);
  // False when the thread does not run or the task did not answer in time.
  bool runOnUiThreadBool(std::function<bool()> task);

  // The editor operations' tasks take their own reference to a processor its
  // owners share, so a caller that timed out may let go of it at once.
  // x, y < 0 centre the window; panel sizes <= 0 leave the view its own size.
  // On true the editor's size is in the outputs (each may be null); a caller
  // that timed out gets nothing written to them.
  bool openEditor(Vst3Processor& processor, int x, int y, const std::string& title, int panelWidth,
                  int panelHeight, int* outWidth, int* outHeight);
  bool focusEditorForProcessor(Vst3Processor& processor);
  void closeEditor();
  void closeEditorForProcessor(Vst3Processor& processor);

  std::string lastError() const;
  // How long a caller waits for its task; tests shorten it.
  void setTaskTimeout(std::chrono::milliseconds timeout) { taskTimeout_ = timeout; }

 private:
  std::shared_ptr<PluginUiThread> thread() const;
  bool invokeBool(std::function<bool()> task);
  // False when the task did not end in time (or the thread does not run).
  bool invokeVoid(std::function<void()> task);

  std::shared_ptr<UiErrorText> lastError_;
  mutable std::mutex mutex_;  // guards thread_ and uiThread_
  std::shared_ptr<PluginUiThread> thread_;
  std::thread uiThread_;
  std::chrono::milliseconds taskTimeout_ = kUiTaskTimeout;
};

}  // namespace AUDIO_PROCESSING
