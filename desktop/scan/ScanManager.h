#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/PoisonLock.h"
#include "scan/CancelSignal.h"

// The one place that knows the current plug-in scan job. The scan commands and
// the job threads meet only here; every job-side operation names its job and
// changes nothing unless that job is still the current one, so a job that is
// winding down cannot disturb the one started after it.
namespace velmor::scan {

enum class ScanJobState : std::uint8_t { Idle, Starting, Running, Cancelling, Cancelled, Finished, Failed };
const char* scan_job_state_name(ScanJobState state);

struct ScannedPlugin {
  std::string format;
  std::string identifier;
  std::string path;
  std::string name;

  bool operator==(const ScannedPlugin&) const = default;
};
nlohmann::json plugins_to_json(const std::vector<ScannedPlugin>& plugins);

struct ScanStatus {
  ScanJobState status = ScanJobState::Idle;
  std::optional<std::uint64_t> job_id;
  std::size_t discovered_count = 0;
  std::optional<std::uint32_t> child_pid;
  bool cancel_requested = false;
  std::optional<std::string> error;

  nlohmann::json to_json() const;
};

// The outcome of begin_job: the new job's number, or why none was started.
struct BeginJob {
  std::optional<std::uint64_t> job_id;
  std::string refusal;
};

// A shared handle: each job thread holds a copy, so the state outlives every job.
class ScanManager {
 public:
  BeginJob begin_job() const;
  // A cancel of a starting or running job (true), or of one already cancelling.
  bool request_cancel() const;
  ScanStatus status() const;
  // The current job's plug-ins by ASCII-lower-cased path, then name; stable.
  std::vector<ScannedPlugin> sorted_results() const;

  void set_child_pid(std::uint64_t job, std::optional<std::uint32_t> pid) const;
  // A cancel accepted before the job handed over its sender is passed on at once.
  void set_cancel_sender(std::uint64_t job, CancelSender sender) const;
  // A job that a cancel reached while it started stays cancelling.
  void mark_running(std::uint64_t job) const;
  bool add_plugin(std::uint64_t job, ScannedPlugin plugin) const;
  void mark_finished(std::uint64_t job) const;
  void mark_cancelled(std::uint64_t job) const;
  void mark_failed(std::uint64_t job, const std::string& message) const;

  // The managed-state lock: a holder that fails while holding it breaks it.
  PoisonLock& lock() const { return inner_->lock; }

 private:
  struct State {
    std::optional<std::uint64_t> job_id;
    std::uint64_t next_job_id = 1;
    ScanJobState state = ScanJobState::Idle;
    bool cancel_requested = false;
    std::optional<std::uint32_t> child_pid;
    std::optional<std::string> error;
    std::vector<ScannedPlugin> results;
    std::set<std::string> seen_keys;
    std::optional<CancelSender> cancel_sender;
  };
  struct Inner {
    PoisonLock lock;
    State state;
  };

  // Runs `change` on the state of `job` when it is current and the lock is whole.
  template <class F>
  bool with_current(std::uint64_t job, F&& change) const;
  static void end_job(State& s, ScanJobState to);

  std::shared_ptr<Inner> inner_ = std::make_shared<Inner>();
};

}  // namespace velmor::scan
