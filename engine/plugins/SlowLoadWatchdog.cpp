/*
 * Warns while a module load is still running: the watchdog thread sleeps on the shared condition
 * variable until each threshold in turn and logs a line when one passes with done still unset. It
 * ends when done is set or the last threshold has been logged. startedAt and blocksAtStart are
 * read without the mutex, so they must be set before the watchdog starts. A separate parser turns
 * text into the thresholds.
 */
#include "plugins/SlowLoadWatchdog.h"

#include <chrono>
#include <cstdlib>

#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace AUDIO_PROCESSING {

std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t elapsedMsSince(std::int64_t startedAtNs) { return (steadyNowNs() - startedAtNs) / 1000000; }

void runSlowLoadWatchdog(SlowLoadWatchdog& watchdog, const std::string& path, const SlowLoadThresholds& thresholds,
                         const std::atomic<std::uint64_t>& blocksRendered) {
  const std::chrono::steady_clock::time_point start{std::chrono::nanoseconds(watchdog.startedAt)};
  for (const std::chrono::milliseconds threshold : thresholds) {
    {
      std::unique_lock<std::mutex> lock(watchdog.mutex);
      // Absolute deadlines: a spurious wake-up keeps waiting for the same one.
      if (watchdog.wake.wait_until(lock, start + threshold, [&] { return watchdog.done; })) return;
    }
    // The lock is already released here, so the loading thread can set done without waiting for
    // the log write.
    const std::int64_t elapsedMs = elapsedMsSince(watchdog.startedAt);
    const std::uint64_t blocks = blocksRendered.load(std::memory_order_relaxed);
    // A counter below its starting value gives 0 instead of wrapping to a huge unsigned number.
    const std::uint64_t rendered = blocks > watchdog.blocksAtStart ? blocks - watchdog.blocksAtStart : 0;
    IPC::writeLogLine(IPC::LogChannel::engine, "warn", "plugin.load.module.slow", "plugin.load",
                      "{\"path\":\"" + IPC::escapeJson(path) + "\",\"elapsedMs\":" + std::to_string(elapsedMs) +
                          ",\"audioBlocksRendered\":" + std::to_string(rendered) +
                          ",\"audioRunning\":" + (rendered > 0 ? "true" : "false") + "}");
  }
}

std::optional<SlowLoadThresholds> parseSlowLoadThresholds(const char* text) {
  if (text == nullptr) return std::nullopt;
  SlowLoadThresholds out{};
  const char* p = text;
  long long previous = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // strtoll would skip leading spaces and accept a sign, so the first character must be a digit.
    if (*p < '0' || *p > '9') return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    // Equal neighbours pass: "500,500,1000,2000" is accepted, while "500,400,1000,2000" fails at
    // 400. Overflow makes strtoll return its maximum, which the limit of 86400000 rejects.
    if (value <= 0 || value < previous || value > 24LL * 3600 * 1000) return std::nullopt;
    out[i] = std::chrono::milliseconds(value);
    previous = value;
    p = end;
    if (i + 1 < out.size()) {
      if (*p != ',') return std::nullopt;
      ++p;
    }
  }
  if (*p != '\0') return std::nullopt;
  return out;
}

}  // namespace AUDIO_PROCESSING
