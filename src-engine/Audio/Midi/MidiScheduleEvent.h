#pragma once

#include <cstdint>

namespace AUDIO_PROCESSING {

// The 40-byte timed MIDI record of schedules, block event lists and processor input.
struct MidiScheduleEvent {
  std::uint64_t tickPosition = 0;
  std::int64_t samplePosition = 0;
  std::uint32_t channelId = 0;
  std::uint8_t unused20[8] = {};
  std::uint8_t status = 0;
  std::uint8_t channel = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t flags = 0;
  std::uint8_t articulation = 0;
  std::uint8_t unused34[2] = {};
  std::uint32_t sequence = 0;
};
static_assert(sizeof(MidiScheduleEvent) == 40, "MidiScheduleEvent is a 40-byte record");

// The MIDI events of one audio block for all channels together.
struct BlockEvents {
  static constexpr std::uint32_t kMaxEvents = 512;
  std::uint32_t count = 0;
  MidiScheduleEvent events[kMaxEvents];
};

struct TempoMapSnapshot;
struct TransportBlock;

// Where the audio callback collects a block's scheduled events from. The MIDI
// schedule intake implements it; the callback runs without one (no events).
class BlockEventSourceIface {
 public:
  virtual ~BlockEventSourceIface() = default;
  // Audio thread: fill `out` with the events due in the block. Must not block or allocate.
  virtual void collectBlockEvents(const TransportBlock& block, const TempoMapSnapshot& tempoMap,
                                  BlockEvents& out) = 0;
};

}  // namespace AUDIO_PROCESSING
