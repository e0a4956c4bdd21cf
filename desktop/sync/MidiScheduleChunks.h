#pragma once

#include <cstdint>
#include <span>

#include "formats/ShmFormats.h"

namespace velmor::sync {

// Fills `chunk` with one slice of 1 to 256 records as chunk number `sequence`:
// the event area cleared, the slice at its start, the header from the slice's
// first and last record as they stand (a schedule is not sorted here).
void fill_midi_schedule_chunk(std::span<const VELMOR::FORMATS::MidiScheduleEvent> slice, std::uint32_t sequence,
                              VELMOR::FORMATS::MidiScheduleChunk& chunk);

}  // namespace velmor::sync
