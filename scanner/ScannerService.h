#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ipc/CommandResult.h"
#include "ipc/Protocol.h"
#include "format/PluginDescription.h"
#include "ScanRequest.h"
#include "ScannerLimits.h"

namespace SCANNER {

// The scanner's one service object: the scan state, the four command handlers
// and the worker thread a scan runs on.
//
// Lock order: stateMutex_ may be held while taking the log writer's lock or the
// output lock, never the other way round, and never while waiting for the scan
// thread (whose progress handler takes it).
class ScannerService {
 public:
  using LineWriter = std::function<void(const std::string&)>;

  // `skipFile`: where the modules that hung are remembered between runs (empty:
  // nowhere).
  explicit ScannerService(LineWriter writer, std::chrono::milliseconds moduleTimeout = kDefaultModuleTimeout,
                          std::string skipFile = {});
  ~ScannerService() { shutdown(); }
  ScannerService(const ScannerService&) = delete;
  ScannerService& operator=(const ScannerService&) = delete;

  // Cancels a running scan and waits for its worker (which ends at the latest
  // when the module being inspected times out). Safe to call more than once.
  void shutdown();

  IPC::CommandResult handleScanBegin(const IPC::CommandRequest& request);
  IPC::CommandResult handleScanStart(const IPC::CommandRequest& request);
  IPC::CommandResult handleScanStatus(const IPC::CommandRequest& request);
  IPC::CommandResult handleScanCancel(const IPC::CommandRequest& request);

  // `refused`: the given folders the request check passed over; the scan reports
  // each with a scan.folder.refused event before it starts.
  bool startScan(const std::vector<std::string>& directories, bool includeDefault, bool emitEvents,
                 std::uint64_t& scanId, std::string& refusal, std::vector<RefusedFolder> refused = {});
  void runScanWorker(std::uint64_t scanId, std::vector<std::string> directories, bool includeDefault, bool emitEvents,
                     std::vector<RefusedFolder> refused = {});

  void emitEventLine(const std::string& line);
  void emitEvent(const std::string& name, const std::string& payload);
  void logScannerEvent(const std::string& level, const std::string& event, const std::string& command,
                       const std::string& payload, bool emitEvents);

  // True once a scan gave up a thread stuck inside a module's code. Such a
  // thread cannot be joined, so the process must end without running its exit
  // handlers (the module may hold the dynamic loader's lock).
  bool abandonedModuleThread() const { return abandonedModuleThread_.load(); }

 private:
  IPC::CommandResult refuseUnlessScannable(const IPC::CommandRequest& request, std::uint64_t& scanId);
  void finishFailed(std::uint64_t scanId, const std::string& message, bool emitEvents);
  // One scan.discovered per new plug-in key; `keys` and `paths` (may be null) collect them.
  void announceFindings(std::uint64_t scanId, const std::vector<VST_SCAN::PluginDescription>& results, bool emitEvents,
                        std::set<std::string>* keys = nullptr, std::set<std::string>* paths = nullptr);

  LineWriter writer_;
  const std::chrono::milliseconds moduleTimeout_;
  const std::string skipFile_;
  std::atomic<bool> abandonedModuleThread_{false};

  std::thread worker_;
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool running_ = false;
  bool cancelRequested_ = false;
  std::uint64_t scanId_ = 0;
  std::uint64_t nextScanId_ = 1;
  std::int32_t scanned_ = 0;
  std::int32_t lastTotal_ = 0;
  std::int32_t lastUnique_ = 0;
  std::string lastError_;
  std::vector<std::string> lastPaths_;
};

}  // namespace SCANNER
