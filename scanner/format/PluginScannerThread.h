#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PluginDescription.h"

namespace VST_SCAN {

// Runs every format scanner of the build over a list of roots on a thread of
// its own, appending to the owner's results and filling in each description's
// format. The owner must keep `results` alive until stop() has returned.
class PluginScannerThread {
 public:
  using ProgressHandler = std::function<void(std::int32_t count, const std::string& path)>;
  using DoneHandler = std::function<void()>;
  using WarningHandler = std::function<void(const std::string& path, const std::string& message)>;
  // See ModuleFn: false when starting passes the module over.
  using ModuleHandler = std::function<bool(const std::string& path, bool starting, const std::string& refusal)>;

  PluginScannerThread(std::vector<PluginDescription>& results, std::vector<std::string> roots,
                      ProgressHandler onProgress, DoneHandler onDone, WarningHandler onWarning,
                      ModuleHandler onModule = {});
  ~PluginScannerThread();
  PluginScannerThread(const PluginScannerThread&) = delete;
  PluginScannerThread& operator=(const PluginScannerThread&) = delete;

  // Stops a previous run, then starts a fresh one. Throws std::system_error when
  // no thread can be created.
  void start();
  bool isRunning() const { return !finished_.load(); }
  // Asks the run to end and waits for it. From the scan thread itself it throws
  // (resource deadlock would occur) instead of waiting for itself.
  void stop();
  // Asks the run to end without waiting: it ends after the module being inspected.
  void requestStop() { stopRequested_.store(true); }
  // Gives up a run that is stuck inside a module's code: the stop flag is set and
  // the thread left to itself. The object must then never be destroyed, since
  // the thread may come back to it.
  void abandon();

 private:
  void run();

  std::vector<PluginDescription>& results_;
  std::vector<std::string> roots_;
  ProgressHandler onProgress_;
  DoneHandler onDone_;
  WarningHandler onWarning_;
  ModuleHandler onModule_;
  std::thread thread_;  // touched by the owner's thread only
  // Lets stop() tell a call from the scan thread without reading thread_ there.
  std::atomic<std::thread::id> scanThreadId_{};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{true};
};

}  // namespace VST_SCAN
