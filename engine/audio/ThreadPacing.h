#pragma once

#include <chrono>
#include <thread>

namespace AUDIO_PROCESSING {

// Sleeps until `until` (steady clock) in sleeps of whole milliseconds, each the
// ceiling of the time left, so a period never ends early.
inline void sleepWholeMilliseconds(std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(left));
  }
}

}  // namespace AUDIO_PROCESSING
