#pragma once

#include <chrono>
#include <cstddef>

// The scan client's limits and timings in one place. The timings are the
// defaults of ScanTimings; tests shorten them.
namespace velmor::scan_limits {

using namespace std::chrono_literals;

// How long one pass of the job's loop waits for a line of the scanner.
inline constexpr std::chrono::milliseconds kLoopWait = 50ms;
// After the scanner reported the end: a gentle kill of its group from here...
inline constexpr std::chrono::milliseconds kGentleKillAfterEnd = 500ms;
// ...and a forced kill on every pass from here on.
inline constexpr std::chrono::milliseconds kForcedKillAfterEnd = 2000ms;
// A scanner still running this long after the cancel request is killed by force.
inline constexpr std::chrono::milliseconds kForcedKillAfterCancel = 5000ms;
// At the application's exit the scanner is asked to end (SIGTERM) and killed by
// force on every pass from this long after: the exit waits for it.
inline constexpr std::chrono::milliseconds kForcedKillAfterStop = 500ms;

// Once the scanner has exited, what it wrote before is still read for this
// long (its pipes close at once unless something it started keeps them open).
inline constexpr std::chrono::milliseconds kDrainAfterExit = 2000ms;

// Each pipe is read through a buffer of this size; longer lines are assembled.
inline constexpr std::size_t kReadBuffer = 8192;
// A scanner line never needs more than this: one plug-in record or one
// diagnostic. A longer one is cut off here and counts as malformed output.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;

}  // namespace velmor::scan_limits
