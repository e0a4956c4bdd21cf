#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace VELMOR::OS {

// Waits for `pause`, or less: the wait ends as soon as `stop` is asked for.
inline void waitUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
  // Nothing notifies the wait but the stop.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, pause, [] { return false; });
}

}  // namespace VELMOR::OS
