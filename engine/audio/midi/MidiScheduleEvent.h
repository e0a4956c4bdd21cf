#pragma once

#include <cstdint>

#include "formats/ShmFormats.h"

namespace AUDIO_PROCESSING {

// The 40-byte timed MIDI record of schedules, block event lists and processor
// input: the very record the desktop writes into its schedule chunks.
using MidiScheduleEvent = VELMOR::FORMATS::MidiScheduleEvent;
using MidiScheduleChunk = VELMOR::FORMATS::MidiScheduleChunk;

// The MIDI events of one audio block for all channels together.
struct BlockEvents {
  static constexpr std::uint32_t kMaxEvents = 512;
  std::uint32_t count = 0;
  std::uint32_t dropped = 0;  // events of this block lost over kMaxEvents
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
  virtual void collectBlockEvents(const TransportBlock& block, const TempoMapSnapshot& tempoMap, BlockEvents& out) = 0;
};

}  // namespace AUDIO_PROCESSING
