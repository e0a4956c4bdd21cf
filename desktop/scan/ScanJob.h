#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

#include "errors/ErrorEnvelope.h"
#include "scan/PluginCaches.h"
#include "scan/ScanLimits.h"
#include "scan/ScanManager.h"

// The body of one plug-in scan: it starts a scanner, asks it to scan, turns its
// lines into events for the pages, keeps the scan manager's record of the job
// and the plug-in caches current, passes a cancel on and ends the scanner.
namespace velmor::scan {

struct ScanTimings {
  std::chrono::milliseconds loop_wait = scan_limits::kLoopWait;
  std::chrono::milliseconds gentle_kill_after_end = scan_limits::kGentleKillAfterEnd;
  std::chrono::milliseconds forced_kill_after_end = scan_limits::kForcedKillAfterEnd;
  std::chrono::milliseconds forced_kill_after_cancel = scan_limits::kForcedKillAfterCancel;
  std::chrono::milliseconds forced_kill_after_stop = scan_limits::kForcedKillAfterStop;
  std::chrono::milliseconds drain_after_exit = scan_limits::kDrainAfterExit;
};

// An event to every window; it must not wait for the pages.
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;
// Ends a scanner's process group (kill_scanner_group); tests watch it.
using GroupKiller = std::function<void(pid_t pid, bool force)>;
// Runs the job body on a thread of its own; false, with the reason, when the
// thread cannot be had. The application's threads are joined at its exit.
using JobThreadStarter = std::function<bool(std::function<void()> body, std::string* error)>;

// What every scan job of the application shares.
struct ScanJobSettings {
  EventSink send_event;
  std::string program;  // beside which the scanner is looked for; empty: this process
  ScanTimings timings;
  GroupKiller kill_group;         // empty: kill_scanner_group
  JobThreadStarter start_thread;  // empty: a detached std::thread, which nothing waits for
  // The application's exit. A job that sees it asked for sends no more events: it
  // ends its scanner (SIGTERM, SIGKILL after forced_kill_after_stop), reaps it, leaves
  // its record cancelled unless its end was told already, and logs scan.job.stopped.
  std::stop_token stop;
};

struct ScanJobContext {
  ScanJobSettings settings;
  ScanManager manager;
  PluginCategoryCache categories;
  PluginVendorCache vendors;
  std::uint64_t job_id = 0;
  std::vector<std::string> directories;
  bool include_default = true;
};

void run_scan_job(ScanJobContext context);

// Starts run_scan_job on its thread. When no thread can be had the job is failed
// (scan_failed goes out) so that the manager accepts a new scan; the error is
// returned for the reply.
std::optional<AppError> start_scan_job(ScanJobContext context);

// Marks the job failed and sends scan_failed, also for a job no longer current.
void fail_scan_job(const EventSink& send_event, const ScanManager& manager, std::uint64_t job_id,
                   const AppError& error);
// The failure of a scan.failed event whose payload has no error object.
AppError scan_failure_error(const nlohmann::json& payload);

}  // namespace velmor::scan
