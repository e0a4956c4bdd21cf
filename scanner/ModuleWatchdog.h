#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace SCANNER {

// Which module the scan thread is inside and since when, for the worker to
// notice one that does not come back.
class ModuleWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  void begin(const std::string& path, Clock::time_point now = Clock::now());
  void end();
  // The path of the module being inspected when it started more than `limit` ago.
  std::optional<std::string> overdue(std::chrono::milliseconds limit, Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> path_;
  Clock::time_point since_{};
};

}  // namespace SCANNER
