#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/ShmFormats.h"

// A track's MIDI events from ticks to the engine's schedule records: the tempo
// segments the engine is given, and each event's sample frame through them.
namespace velmor::sync {

// One event of a track schedule as the page sends it.
struct TrackMidiEvent {
  std::uint64_t tick_position = 0;
  std::uint8_t status = 0;
  std::uint8_t channel = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t articulation = 0;
  std::uint32_t sequence = 0;
};

// A stretch of constant tempo; its start frame is kept unrounded.
struct TempoSegment {
  std::uint64_t start_tick = 0;
  std::uint32_t tempo_milli_bpm = 0;
  double start_sample = 0.0;
};

// The segments of (tick, tempo) pairs in list order: the first pair starts at
// frame 0 whatever its tick, and a later pair counts only when its tick is past
// the last segment's start. Without pairs, one segment of `tempo` from tick 0.
std::vector<TempoSegment> build_tempo_segments(std::uint32_t sample_rate, std::uint32_t ticks_per_quarter,
                                               std::uint32_t tempo, std::span<const std::uint64_t> ticks,
                                               std::span<const std::uint32_t> tempos);

// The event's frame: rounded half away from zero, held to the signed 64-bit range, NaN as 0.
std::int64_t tick_to_sample(std::uint64_t tick, std::uint32_t sample_rate, std::uint32_t ticks_per_quarter,
                            const std::vector<TempoSegment>& segments);

// The records of one publication, in the order given, all for `channel_id`.
std::vector<VELMOR::FORMATS::MidiScheduleEvent> convert_track_events(std::span<const TrackMidiEvent> events,
                                                                     std::uint32_t channel_id,
                                                                     std::uint32_t sample_rate,
                                                                     std::uint32_t ticks_per_quarter,
                                                                     const std::vector<TempoSegment>& segments);

}  // namespace velmor::sync
