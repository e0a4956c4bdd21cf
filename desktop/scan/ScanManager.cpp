#include "scan/ScanManager.h"

#include <algorithm>

namespace velmor::scan {

using nlohmann::json;

namespace {

std::string ascii_lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

const char* scan_job_state_name(ScanJobState state) {
  switch (state) {
    case ScanJobState::Idle: return "idle";
    case ScanJobState::Starting: return "starting";
    case ScanJobState::Running: return "running";
    case ScanJobState::Cancelling: return "cancelling";
    case ScanJobState::Cancelled: return "cancelled";
    case ScanJobState::Finished: return "finished";
    case ScanJobState::Failed: return "failed";
  }
  return "failed";
}

json plugins_to_json(const std::vector<ScannedPlugin>& plugins) {
  json out = json::array();
  for (const auto& p : plugins) {
    out.push_back({{"format", p.format}, {"identifier", p.identifier}, {"path", p.path}, {"name", p.name}});
  }
  return out;
}

json ScanStatus::to_json() const {
  return {{"status", scan_job_state_name(status)}, {"job_id", job_id ? json(*job_id) : json(nullptr)},
          {"discovered_count", discovered_count},  {"child_pid", child_pid ? json(*child_pid) : json(nullptr)},
          {"cancel_requested", cancel_requested},  {"error", error ? json(*error) : json(nullptr)}};
}

template <class F>
bool ScanManager::with_current(std::uint64_t job, F&& change) const {
  auto guard = inner_->lock.take();
  if (!guard || inner_->state.job_id != job) return false;
  change(inner_->state);
  return true;
}

void ScanManager::end_job(State& s, ScanJobState to) {
  s.state = to;
  s.cancel_sender.reset();
  s.child_pid.reset();
  s.cancel_requested = false;
}

BeginJob ScanManager::begin_job() const {
  auto guard = inner_->lock.take();
  if (!guard) return {std::nullopt, "scan state lock poisoned"};
  State& s = inner_->state;
  if (s.state == ScanJobState::Starting || s.state == ScanJobState::Running || s.state == ScanJobState::Cancelling) {
    return {std::nullopt, "scan is already running"};
  }
  const std::uint64_t id = s.next_job_id++;
  s.job_id = id;
  s.state = ScanJobState::Starting;
  s.cancel_sender.reset();
  s.child_pid.reset();
  s.cancel_requested = false;
  s.results.clear();
  s.seen_keys.clear();
  s.error.reset();
  return {id, {}};
}

bool ScanManager::request_cancel() const {
  auto guard = inner_->lock.take();
  if (!guard) return false;
  State& s = inner_->state;
  if (s.state == ScanJobState::Cancelling) return true;
  if (s.state != ScanJobState::Starting && s.state != ScanJobState::Running) return false;
  s.cancel_requested = true;
  s.state = ScanJobState::Cancelling;
  // Without a sender yet, set_cancel_sender passes the cancel on.
  if (s.cancel_sender) s.cancel_sender->send();
  return true;
}

ScanStatus ScanManager::status() const {
  auto guard = inner_->lock.take();
  if (!guard) {
    ScanStatus broken;
    broken.status = ScanJobState::Failed;
    broken.error = "scan state lock poisoned";
    return broken;
  }
  const State& s = inner_->state;
  return {s.state, s.job_id, s.results.size(), s.child_pid, s.cancel_requested, s.error};
}

std::vector<ScannedPlugin> ScanManager::sorted_results() const {
  auto guard = inner_->lock.take();
  if (!guard) return {};
  std::vector<ScannedPlugin> out = inner_->state.results;
  std::stable_sort(out.begin(), out.end(), [](const ScannedPlugin& a, const ScannedPlugin& b) {
    const std::string pa = ascii_lower(a.path), pb = ascii_lower(b.path);
    if (pa != pb) return pa < pb;
    return ascii_lower(a.name) < ascii_lower(b.name);
  });
  return out;
}

void ScanManager::set_child_pid(std::uint64_t job, std::optional<std::uint32_t> pid) const {
  with_current(job, [&](State& s) { s.child_pid = pid; });
}

void ScanManager::set_cancel_sender(std::uint64_t job, CancelSender sender) const {
  // A sender of a job that is no longer current is dropped on leaving.
  with_current(job, [&](State& s) {
    s.cancel_sender.emplace(std::move(sender));
    if (s.cancel_requested) s.cancel_sender->send();
  });
}

void ScanManager::mark_running(std::uint64_t job) const {
  with_current(job, [](State& s) {
    if (s.state == ScanJobState::Starting) s.state = ScanJobState::Running;
  });
}

bool ScanManager::add_plugin(std::uint64_t job, ScannedPlugin plugin) const {
  bool added = false;
  with_current(job, [&](State& s) {
    std::string key = plugin.format + "|" + plugin.identifier + "|" + plugin.path;
    if (!s.seen_keys.insert(std::move(key)).second) return;
    s.results.push_back(std::move(plugin));
    added = true;
  });
  return added;
}

void ScanManager::mark_finished(std::uint64_t job) const {
  with_current(job, [](State& s) { end_job(s, ScanJobState::Finished); });
}

void ScanManager::mark_cancelled(std::uint64_t job) const {
  with_current(job, [](State& s) { end_job(s, ScanJobState::Cancelled); });
}

void ScanManager::mark_failed(std::uint64_t job, const std::string& message) const {
  with_current(job, [&](State& s) {
    s.error = message;
    end_job(s, ScanJobState::Failed);
  });
}

}  // namespace velmor::scan
