#include "ModuleWatchdog.h"

namespace SCANNER {

void ModuleWatchdog::begin(const std::string& path, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  since_ = now;
}

void ModuleWatchdog::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  path_.reset();
}

std::optional<std::string> ModuleWatchdog::overdue(std::chrono::milliseconds limit, Clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!path_ || now - since_ <= limit) return std::nullopt;
  return path_;
}

}  // namespace SCANNER
