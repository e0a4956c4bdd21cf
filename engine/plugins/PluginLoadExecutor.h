#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/CommandResult.h"

namespace AUDIO_PROCESSING {

// Plug-in load jobs: one worker runs them in acceptance order; clients poll the
// state and fetch the result once.
class PluginLoadExecutor {
 public:
  using Task = std::function<IPC::CommandResult()>;
  enum class TakeOutcome { Taken, NoSuchJob, NotFinished };

  static constexpr std::size_t kMaxFinishedJobs = 32;

  PluginLoadExecutor() = default;
  ~PluginLoadExecutor();
  PluginLoadExecutor(const PluginLoadExecutor&) = delete;
  PluginLoadExecutor& operator=(const PluginLoadExecutor&) = delete;

  bool start();
  void stop();
  // The new job's id, or 0 when no job was accepted.
  std::uint32_t submit(Task task);
  bool jobState(std::uint32_t id, std::string& state) const;
  TakeOutcome takeResult(std::uint32_t id, IPC::CommandResult& result);

 private:
  struct Job {
    std::string state = "queued";
    IPC::CommandResult result;
  };
  void pruneFinishedJobs();
  void workerLoop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::uint32_t> pendingJobIds_;
  std::map<std::uint32_t, Job> jobs_;
  std::map<std::uint32_t, Task> tasks_;
  std::uint32_t nextJobId_ = 1;
  std::thread worker_;
  bool workerRunning_ = false;
  bool stopRequested_ = false;
};

}  // namespace AUDIO_PROCESSING
