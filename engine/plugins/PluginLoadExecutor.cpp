#include "PluginLoadExecutor.h"

#include <exception>

namespace AUDIO_PROCESSING {
namespace {

bool finished(const std::string& state) { return state == "succeeded" || state == "failed"; }

}  // namespace

PluginLoadExecutor::~PluginLoadExecutor() { stop(); }

bool PluginLoadExecutor::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (workerRunning_) return true;
  stopRequested_ = false;
  try {
    worker_ = std::thread([this] { workerLoop(); });
  } catch (const std::system_error&) {
    return false;
  }
  workerRunning_ = true;
  return true;
}

void PluginLoadExecutor::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!workerRunning_) return;
    stopRequested_ = true;
    for (const std::uint32_t id : pendingJobIds_) {
      if (auto it = jobs_.find(id); it != jobs_.end()) {
        it->second.state = "failed";
        it->second.result = IPC::makeErrorResult("BUSY", "Engine is shutting down", "{}");
      }
      tasks_.erase(id);
    }
    pendingJobIds_.clear();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  workerRunning_ = false;
}

std::uint32_t PluginLoadExecutor::submit(Task task) {
  if (!task) return 0;
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!workerRunning_ || stopRequested_) return 0;
    pruneFinishedJobs();
    id = nextJobId_++;
    jobs_.emplace(id, Job{});
    tasks_.emplace(id, std::move(task));
    pendingJobIds_.push_back(id);
  }
  wake_.notify_one();
  return id;
}

bool PluginLoadExecutor::jobState(std::uint32_t id, std::string& state) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  state = it->second.state;
  return true;
}

PluginLoadExecutor::TakeOutcome PluginLoadExecutor::takeResult(std::uint32_t id, IPC::CommandResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return TakeOutcome::NoSuchJob;
  if (!finished(it->second.state)) return TakeOutcome::NotFinished;
  result = it->second.result;
  jobs_.erase(it);
  return TakeOutcome::Taken;
}

void PluginLoadExecutor::pruneFinishedJobs() {
  std::size_t count = 0;
  for (const auto& [id, job] : jobs_) {
    if (finished(job.state)) ++count;
  }
  for (auto it = jobs_.begin(); count > kMaxFinishedJobs && it != jobs_.end();) {
    if (finished(it->second.state)) {
      it = jobs_.erase(it);
      --count;
    } else {
      ++it;
    }
  }
}

void PluginLoadExecutor::workerLoop() {
  for (;;) {
    std::uint32_t id = 0;
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopRequested_ || !pendingJobIds_.empty(); });
      if (pendingJobIds_.empty()) return;
      id = pendingJobIds_.front();
      pendingJobIds_.pop_front();
      if (auto t = tasks_.find(id); t != tasks_.end()) {
        task = std::move(t->second);
        tasks_.erase(t);
      }
      if (auto j = jobs_.find(id); j != jobs_.end()) j->second.state = "running";
    }
    IPC::CommandResult result;
    try {
      result = task ? task() : IPC::makeErrorResult("INTERNAL", "Unhandled exception in plugin load job", "{}");
    } catch (const std::exception& e) {
      result = IPC::makeErrorResult("INTERNAL", e.what(), "{}");
    } catch (...) {
      result = IPC::makeErrorResult("INTERNAL", "Unhandled exception in plugin load job", "{}");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto j = jobs_.find(id); j != jobs_.end()) {
      j->second.state = result.ok ? "succeeded" : "failed";
      j->second.result = std::move(result);
    }
  }
}

}  // namespace AUDIO_PROCESSING
