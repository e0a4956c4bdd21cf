#pragma once

#include <chrono>
#include <cstddef>

// The engine manager's limits, in one place.
namespace velmor::engine_limits {

// The line reader over the engine's standard output reads in blocks of this size;
// a reply line of any length up to the cap below is still read whole.
inline constexpr std::size_t kReaderBufferBytes = 8192;
// A longer reply line is a read failure: an engine that loses its line ends must
// not make the desktop hold unbounded memory.
inline constexpr std::size_t kMaxReplyLineBytes = std::size_t{16} << 20;

// After a request is written the reader keeps trying for this long before it
// sleeps: most replies come well within it, and a sleeping reader costs a
// thread wake-up per request.
inline constexpr std::chrono::microseconds kReplySpin{100};

// How long one request may wait for its reply before the engine is taken for
// hung, killed and released. Loading an instrument reads its samples, hence the
// longer wait for "heavy" requests.
inline constexpr std::chrono::milliseconds kControlRequestTimeout{10000};
inline constexpr std::chrono::milliseconds kHeavyRequestTimeout{120000};
// At exit the application must not hang on a silent engine.
inline constexpr std::chrono::milliseconds kExitRequestTimeout{2000};

// How long a killed engine is waited for before it is left to the system.
inline constexpr std::chrono::milliseconds kKillReapWait{2000};
// When the manager goes away: how long the engine gets to end on its own once its
// input is closed, before it is killed.
inline constexpr std::chrono::milliseconds kCloseInputWait{2000};

}  // namespace velmor::engine_limits
