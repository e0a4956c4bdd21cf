/*
 * Turns scan requests into one scan at a time and answers questions about it. Both start handlers
 * go through refuseUnlessScannable, which sets refused folders aside and has startScan launch
 * runScanWorker on worker_. After that scan.begin replies at once, while scan.start waits on
 * stateChanged_ until the worker clears running_. Handlers and worker share the flags, counters
 * and last results under stateMutex_. A cancel or shutdown raises cancelRequested_, which the
 * worker polls; shutdown also joins the worker.
 */
#include "ScannerService.h"

#include <optional>

#include "ipc/Log.h"
#include "ScanPayloads.h"
#include "ScanRequest.h"

namespace SCANNER {
namespace {

const char* kNothingToScan =
    "Nothing to scan: no directories were given and no format in this build discovers plugins without them";

// An empty payload is logged as {}, so the record still carries a JSON object.
void logReceived(const IPC::CommandRequest& request) {
  IPC::writeLogLine(IPC::LogChannel::scanner, "info", "command.received", request.cmd,
                    request.payload.empty() ? std::string("{}") : request.payload);
}

// The reply goes in unquoted, so it must already be valid JSON. Requests that end in an error
// return before this call and leave only the received record.
void logCompleted(const IPC::CommandRequest& request, const std::string& reply) {
  IPC::writeLogLine(IPC::LogChannel::scanner, "info", "command.completed", request.cmd,
                    "{\"ok\":true,\"response\":" + reply + "}");
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

ScannerService::ScannerService(LineWriter writer, std::chrono::milliseconds moduleTimeout, std::string skipFile)
    : writer_(std::move(writer)), moduleTimeout_(moduleTimeout), skipFile_(std::move(skipFile)) {}

void ScannerService::shutdown() {
  std::optional<std::uint64_t> cancelled;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Noted only for a scan that runs and was not cancelled before, so a second call, or a
    // shutdown after scan.cancel, logs nothing more.
    if (running_ && !cancelRequested_) cancelled = scanId_;
    cancelRequested_ = true;
  }
  // The log tells that the end of input, not a request, cancelled the scan.
  if (cancelled) {
    logScannerEvent("info", "scan.shutdown.cancel", "", "{\"scanId\":" + std::to_string(*cancelled) + "}", true);
  }
  // Joined with the lock released: the worker needs stateMutex_ for its end update, and holding it
  // here would block both for ever.
  if (worker_.joinable()) worker_.join();
}

// An ok result means the scan has already been started and scanId is set. On INVALID_ARGUMENT or
// BUSY nothing was started and scanId keeps the caller's value.
IPC::CommandResult ScannerService::refuseUnlessScannable(const IPC::CommandRequest& request, std::uint64_t& scanId) {
  ScanRequest scan = parseScanRequest(request.payload);
  // One bad folder costs only itself: the scan reports it and goes on with the rest.
  FolderCheck folders = checkScanFolders(scan.directories);
  scan.directories = std::move(folders.usable);
  // Checked after the refused folders were taken out, so a request left without targets by the
  // folder check is answered with the reasons for its folders, not with the general text.
  if (!hasScanTargets(scan)) {
    return IPC::makeErrorResult("INVALID_ARGUMENT",
                                folders.refused.empty() ? kNothingToScan : refusedFoldersText(folders.refused), "{}");
  }
  std::string refusal;
  if (!startScan(scan.directories, scan.includeDefault, true, scanId, refusal, std::move(folders.refused))) {
    return IPC::makeErrorResult("BUSY", refusal.empty() ? "Scan is already running" : refusal, "{}");
  }
  return IPC::makeOkResult("{}");
}

IPC::CommandResult ScannerService::handleScanBegin(const IPC::CommandRequest& request) {
  logReceived(request);
  std::uint64_t scanId = 0;
  IPC::CommandResult started = refuseUnlessScannable(request, scanId);
  if (!started.ok) return started;
  const std::string reply = "{\"accepted\":true,\"scanId\":" + std::to_string(scanId) + "}";
  logCompleted(request, reply);
  return IPC::makeOkResult(reply);
}

IPC::CommandResult ScannerService::handleScanStart(const IPC::CommandRequest& request) {
  logReceived(request);
  std::uint64_t scanId = 0;
  IPC::CommandResult started = refuseUnlessScannable(request, scanId);
  if (!started.ok) return started;
  std::unique_lock<std::mutex> lock(stateMutex_);
  // Waiting releases the lock, which lets the worker record progress and its end. The predicate
  // also covers a scan that ended before this line was reached.
  stateChanged_.wait(lock, [this] { return !running_; });
  // startScan clears this text and finishFailed sets it. A cancelled scan leaves it empty, so the
  // reply is ok and carries what was found up to then.
  if (!lastError_.empty()) return IPC::makeErrorResult("INTERNAL", lastError_, "{}");
  const std::string reply = "{\"paths\":" + pathArray(lastPaths_) + ",\"total\":" + std::to_string(lastTotal_) +
                            ",\"unique\":" + std::to_string(lastUnique_) + ",\"scanId\":" + std::to_string(scanId) +
                            "}";
  logCompleted(request, reply);
  return IPC::makeOkResult(reply);
}

// lastTotal and lastUnique keep the figures of the last scan that reached its normal or cancelled
// end, even while a new one runs; only scanned goes back to zero at a start.
IPC::CommandResult ScannerService::handleScanStatus(const IPC::CommandRequest& request) {
  logReceived(request);
  std::lock_guard<std::mutex> lock(stateMutex_);
  const std::string reply =
      std::string("{\"running\":") + boolText(running_) + ",\"scanId\":" + std::to_string(scanId_) +
      ",\"cancelRequested\":" + boolText(cancelRequested_) + ",\"scanned\":" + std::to_string(scanned_) +
      ",\"lastTotal\":" + std::to_string(lastTotal_) + ",\"lastUnique\":" + std::to_string(lastUnique_) + "}";
  logCompleted(request, reply);
  return IPC::makeOkResult(reply);
}

IPC::CommandResult ScannerService::handleScanCancel(const IPC::CommandRequest& request) {
  logReceived(request);
  std::lock_guard<std::mutex> lock(stateMutex_);
  std::string reply = "{\"running\":false,\"cancelRequested\":false}";
  // With no scan running the flag stays untouched and the reply says so. Otherwise the reply comes
  // at once, before the scan has stopped.
  if (running_) {
    cancelRequested_ = true;
    reply = "{\"running\":true,\"cancelRequested\":true}";
  }
  logCompleted(request, reply);
  return IPC::makeOkResult(reply);
}

bool ScannerService::startScan(const std::vector<std::string>& directories, bool includeDefault, bool emitEvents,
                               std::uint64_t& scanId, std::string& refusal, std::vector<RefusedFolder> refused) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Tested and set under one hold of the lock, so two requests arriving together cannot both
    // start a scan.
    if (running_) {
      refusal = "Scan is already running";
      return false;
    }
    // The earlier scan has made its end update, so this waits only for its last lines.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    cancelRequested_ = false;
    lastError_.clear();
    scanned_ = 0;
    // Ids count up from 1: the first scan gets 1 and leaves 2 for the next. The worker compares
    // its own id with scanId_ before it writes shared state.
    scanId_ = nextScanId_++;
    scanId = scanId_;
  }
  try {
    worker_ = std::thread(&ScannerService::runScanWorker, this, scanId, directories, includeDefault, emitEvents,
                          std::move(refused));
  } catch (...) {
    // Without a worker nobody would ever end this scan: leave the service idle.
    std::lock_guard<std::mutex> lock(stateMutex_);
    running_ = false;
    // Passed on instead of returning false, which the caller would report as BUSY.
    throw;
  }
  return true;
}

void ScannerService::emitEventLine(const std::string& line) {
  // Without a writer, event lines are dropped.
  if (writer_) writer_(line);
}

void ScannerService::emitEvent(const std::string& name, const std::string& payload) {
  IPC::EventMessage event;
  event.event = name;
  event.payload = payload;
  emitEventLine(IPC::serializeEvent(event));
}

void ScannerService::logScannerEvent(const std::string& level, const std::string& event, const std::string& command,
                                     const std::string& payload, bool emitEvents) {
  // The log line is written even when events are off; with events on, the same record also goes
  // out as a scan.log event.
  IPC::writeLogLine(IPC::LogChannel::scanner, level, event, command, payload);
  if (!emitEvents) return;
  emitEvent("scan.log", logMirrorPayload(level, event, command, payload));
}

}  // namespace SCANNER
