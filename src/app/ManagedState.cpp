#include "app/ManagedState.h"

namespace VELMOR::APP {

void EngineManager::stop_on_exit() {
  std::lock_guard<std::mutex> lock(stateLock_);
  // Without a started engine there is nobody to ask to stop; nothing is sent.
  if (!enginePid_) return;
}

bool EngineManager::engineStarted() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return enginePid_.has_value();
}

std::uint64_t EngineManager::nextRequestId() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return requestCounter_ + 1;
}

}  // namespace VELMOR::APP
