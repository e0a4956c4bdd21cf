#pragma once

// Limits and timings of the MIDI schedule intake, in one place.

#include <chrono>
#include <cstdint>

namespace AUDIO_PROCESSING::MIDI_LIMITS {

// Events the pending list and the master copy each hold; allocated once.
inline constexpr std::uint64_t kEventCapacity = 65536;
// Chunk ring between the producers and the audio thread (one slot stays free).
inline constexpr std::uint64_t kChunkRingSlots = 32;
// Events one audio block hands out at most; the rest of the block is counted as dropped.
inline constexpr std::uint32_t kBlockEventBudget = 512;
// After a seek, events this far before the target still play.
inline constexpr std::int64_t kSeekLeadInMilliseconds = 5;
// The subscriber thread looks for new samples this often.
inline constexpr std::chrono::milliseconds kPollPeriod{8};

}  // namespace AUDIO_PROCESSING::MIDI_LIMITS
