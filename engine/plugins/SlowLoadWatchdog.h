#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "plugins/PluginLoadLimits.h"

namespace AUDIO_PROCESSING {

// What a plug-in's module load shares with the thread that warns when it is slow.
struct SlowLoadWatchdog {
  std::mutex mutex;  // guards done and the waits
  std::condition_variable wake;
  bool done = false;
  std::int64_t startedAt = 0;  // steady clock, nanoseconds
  std::uint64_t blocksAtStart = 0;
};

std::int64_t steadyNowNs();
// Whole milliseconds since `startedAtNs` on the steady clock.
std::int64_t elapsedMsSince(std::int64_t startedAtNs);

// Logs "plugin.load.module.slow" at each threshold the load is still running
// past, the deadlines counted from startedAt; returns as soon as done is set.
void runSlowLoadWatchdog(SlowLoadWatchdog& watchdog, const std::string& path, const SlowLoadThresholds& thresholds,
                         const std::atomic<std::uint64_t>& blocksRendered);

// Four comma-separated whole milliseconds, each above 0 and not below the one
// before; none for anything else.
std::optional<SlowLoadThresholds> parseSlowLoadThresholds(const char* text);

}  // namespace AUDIO_PROCESSING
