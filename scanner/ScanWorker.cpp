// One scan, on the service's worker thread: roots, the scan thread, cancel and
// hang checks, then de-duplication, announcements and the end event.
#include <memory>
#include <set>
#include <stdexcept>

#include "format/PluginScannerThread.h"
#include "format/Vst3FormatScanner.h"
#include "ModuleWatchdog.h"
#include "SkippedModules.h"
#include "ScanPayloads.h"
#include "ScanRequest.h"
#include "ScannerService.h"

namespace SCANNER {
namespace {

const char* kWorkerCommand = "scan.worker";

// What the scan thread touches, kept together on the heap: a run stuck in a
// module is given up by leaking it, so the thread never meets freed memory.
struct ScanRun {
  explicit ScanRun(std::string skipFile) : skipped(std::move(skipFile)) {}

  std::vector<VST_SCAN::PluginDescription> results;
  ModuleWatchdog watchdog;
  SkippedModules skipped;
  // What the modules inspected so far gave, copied by the scan thread after
  // each one: the worker can read it while that thread is stuck in the next.
  std::mutex foundMutex;
  std::vector<VST_SCAN::PluginDescription> found;
  std::unique_ptr<VST_SCAN::PluginScannerThread> thread;

  void copyNewFindings() {
    std::lock_guard<std::mutex> lock(foundMutex);
    for (std::size_t i = found.size(); i < results.size(); ++i) found.push_back(results[i]);
  }
  std::vector<VST_SCAN::PluginDescription> findingsSoFar() {
    std::lock_guard<std::mutex> lock(foundMutex);
    std::vector<VST_SCAN::PluginDescription> out = found;
    // The format is filled in once a format scanner has returned, which this one never did.
    for (auto& d : out) {
      if (d.format.empty()) d.format = VST_SCAN::Vst3FormatScanner().formatName();
    }
    return out;
  }
};

std::string hangMessage(const std::string& path, std::chrono::milliseconds limit) {
  return "Plug-in module did not finish loading within " + std::to_string(limit.count()) +
         " ms; it is passed over by later scans until its file changes: " + path;
}

std::string skipReasonOf(std::chrono::milliseconds limit) {
  return "did not finish loading within " + std::to_string(limit.count()) + " ms in an earlier scan";
}

std::string pluginKey(const VST_SCAN::PluginDescription& d) { return d.format + "|" + d.identifier + "|" + d.path; }

}  // namespace

void ScannerService::runScanWorker(std::uint64_t scanId, std::vector<std::string> directories, bool includeDefault,
                                   bool emitEvents, std::vector<RefusedFolder> refused) {
  try {
    auto run = std::make_unique<ScanRun>(skipFile_);
    run->skipped.load();
    run->results.reserve(kReservedDescriptions);
    for (const auto& folder : refused) {
      const std::string payload = refusedFolderPayload(scanId, folder.folder, folder.reason);
      if (emitEvents) emitEvent("scan.folder.refused", payload);
      logScannerEvent("warning", "scan.folder.refused", kWorkerCommand, payload, emitEvents);
    }
    const std::vector<std::string> roots = resolveScanRoots(directories, includeDefault);
    logScannerEvent("info", "scan.targets", kWorkerCommand, targetsPayload(scanId, roots.size(), includeDefault),
                    emitEvents);

    bool cancelled = false;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      cancelled = cancelRequested_;
    }
    if (!cancelled) {
      ScanRun* current = run.get();
      auto onProgress = [this, scanId, emitEvents](std::int32_t count, const std::string& path) {
        {
          std::lock_guard<std::mutex> lock(stateMutex_);
          if (scanId_ != scanId) return;
          scanned_ = count;
        }
        if (emitEvents) emitEvent("scan.progress", progressPayload(scanId, count, path));
      };
      auto onWarning = [this, scanId, emitEvents](const std::string& path, const std::string& message) {
        logScannerEvent("warning", "scan.directory.warning", kWorkerCommand, warningPayload(scanId, path, message),
                        emitEvents);
      };
      // The record goes out before the module's code runs, so a module that
      // takes the process down is named by the last record of the log.
      auto onModule = [this, scanId, emitEvents, current](const std::string& path, bool starting,
                                                           const std::string& refusal) {
        if (!starting) {
          current->watchdog.end();
          current->copyNewFindings();
          if (!refusal.empty()) {
            logScannerEvent("warning", "scan.module.refused", kWorkerCommand, warningPayload(scanId, path, refusal),
                            emitEvents);
          }
          return true;
        }
        if (const auto why = current->skipped.skipReason(path)) {
          logScannerEvent("warning", "scan.module.skipped", kWorkerCommand, warningPayload(scanId, path, *why),
                          emitEvents);
          return false;
        }
        logScannerEvent("info", "scan.module.loading", kWorkerCommand, modulePayload(scanId, path), emitEvents);
        current->watchdog.begin(path);
        return true;
      };
      run->thread = std::make_unique<VST_SCAN::PluginScannerThread>(
          run->results, roots, onProgress, [] {}, onWarning, onModule);
      logScannerEvent("info", "scan.target.start", kWorkerCommand, rootsPayload(scanId, roots.size()), emitEvents);
      run->thread->start();

      bool stopAsked = false;
      while (run->thread->isRunning()) {
        if (!stopAsked) {
          std::lock_guard<std::mutex> lock(stateMutex_);
          stopAsked = cancelRequested_;
        }
        // A cancel only asks: the worker keeps watching the module being
        // inspected, so a hanging one cannot make the cancel wait for ever.
        if (stopAsked) run->thread->requestStop();
        if (const auto late = run->watchdog.overdue(moduleTimeout_)) {
          run->thread->abandon();
          abandonedModuleThread_.store(true);
          ScanRun* stuck = run.release();  // deliberately leaked: the stuck thread still refers to it
          stuck->skipped.add(*late, skipReasonOf(moduleTimeout_));
          // What the walk found before it is still worth having.
          announceFindings(scanId, stuck->findingsSoFar(), emitEvents);
          throw std::runtime_error(hangMessage(*late, moduleTimeout_));
        }
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + kWorkerPollInterval);
      }
      run->thread->stop();
      logScannerEvent("info", "scan.target.done", kWorkerCommand, rootsPayload(scanId, roots.size()), emitEvents);
      run->thread.reset();
    }

    std::set<std::string> seenKeys;
    std::set<std::string> pathSet;
    announceFindings(scanId, run->results, emitEvents, &seenKeys, &pathSet);

    const auto total = static_cast<std::int32_t>(run->results.size());
    const auto unique = static_cast<std::int32_t>(seenKeys.size());
    bool wasCancelled = false;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      if (scanId_ == scanId) {
        lastTotal_ = total;
        lastUnique_ = unique;
        lastPaths_.assign(pathSet.begin(), pathSet.end());
        wasCancelled = cancelRequested_;
        running_ = false;
        cancelRequested_ = false;
      }
    }
    stateChanged_.notify_all();
    if (emitEvents) emitEvent(wasCancelled ? "scan.cancelled" : "scan.finished", endPayload(scanId, total, unique));
  } catch (const std::exception& e) {
    finishFailed(scanId, e.what(), emitEvents);
  } catch (...) {
    finishFailed(scanId, "Unhandled exception in scanner worker", emitEvents);
  }
}

void ScannerService::announceFindings(std::uint64_t scanId, const std::vector<VST_SCAN::PluginDescription>& results,
                                      bool emitEvents, std::set<std::string>* keys, std::set<std::string>* paths) {
  std::set<std::string> ownKeys;
  std::set<std::string>& seenKeys = keys != nullptr ? *keys : ownKeys;
  for (const auto& d : results) {
    if (!seenKeys.insert(pluginKey(d)).second) continue;
    if (paths != nullptr && !d.path.empty()) paths->insert(normalizedPathText(d.path));
    const std::string payload = discoveredPayload(scanId, d);
    if (emitEvents) emitEvent("scan.discovered", payload);
    logScannerEvent("info", "scan.plugin.discovered", kWorkerCommand, payload, emitEvents);
  }
}

void ScannerService::finishFailed(std::uint64_t scanId, const std::string& message, bool emitEvents) {
  try {
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      if (scanId_ == scanId) {
        lastError_ = message;
        running_ = false;
        cancelRequested_ = false;
      }
    }
    stateChanged_.notify_all();
    if (emitEvents) emitEvent("scan.failed", failedPayload(scanId, message));
    logScannerEvent("error", "scan.worker.exception", kWorkerCommand, exceptionPayload(scanId, message), emitEvents);
  } catch (...) {
    // Out of memory while reporting: the state above is what matters.
  }
}

}  // namespace SCANNER
