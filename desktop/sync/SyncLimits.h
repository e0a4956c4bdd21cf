#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Timings and limits of the desktop's shared-memory traffic with the engine.
namespace velmor::sync::limits {

// The snapshot reader: how often it tries to reach the engine's service while it
// is missing, how often it polls once subscribed, and the shortest gap between
// two snapshots handed to the pages.
inline constexpr std::chrono::milliseconds kReaderRetry{250};
inline constexpr std::chrono::milliseconds kReaderPoll{16};
inline constexpr std::chrono::nanoseconds kMinEmitGap{30'000'000};

// The schedule publisher: how long a publication waits for the engine's
// subscriber to appear, how long it waits while the engine takes nothing, and
// how often it looks again meanwhile. An engine whose audio thread does not run
// takes nothing once its intake is full, and the call fails instead of losing chunks.
inline constexpr std::chrono::milliseconds kSubscriberWait{3000};
inline constexpr std::chrono::milliseconds kStallWait{3000};
inline constexpr std::chrono::milliseconds kPacePoll{1};

// The longest root folder path the shared-memory layer is handed.
inline constexpr std::size_t kMaxRootPath = 3072;

}  // namespace velmor::sync::limits
