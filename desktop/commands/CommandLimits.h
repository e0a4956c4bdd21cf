#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The ranges desktop commands hold values to before they reach the engine.
namespace velmor::commands::limits {

// Tempo in thousandths of a beat per minute: 1 BPM is the floor.
inline constexpr double kMinTempoMilliBpm = 1000;
inline constexpr double kMinTempoScaleMilli = 1;
inline constexpr double kMaxU32 = 4294967295.0;
// Channel, master, live-input and metronome gains: 0 to 4.0.
inline constexpr std::uint32_t kMaxGainMilli = 4000;
// Pan from hard left to hard right.
inline constexpr std::int32_t kMaxPanMilli = 1000;
// The engine holds at most this many tempo map entries.
inline constexpr std::size_t kMaxTempoMapEntries = 128;
// Shortest and longest known command name, in bytes.
inline constexpr std::size_t kMinNameLength = 5;
inline constexpr std::size_t kMaxNameLength = 29;

}  // namespace velmor::commands::limits

// Plug-in loads run as engine jobs that the desktop polls.
namespace velmor::commands::limits {

// The first poll comes this long after the begin reply, each further one this
// long after the last.
inline constexpr std::chrono::milliseconds kPluginLoadPoll{150};
// From the begin reply to giving up on the job.
inline constexpr std::chrono::seconds kPluginLoadDeadline{120};
// A job given up on is still followed this much longer, so that a plug-in that
// lands late is taken out again instead of staying hosted unasked.
inline constexpr std::chrono::seconds kPluginLateCollect{120};

}  // namespace velmor::commands::limits
