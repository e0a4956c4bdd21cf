/*
 * Packs up to one chunk's worth of schedule records, plus a header derived from them, into a
 * buffer the caller owns and may reuse.
 */
#include "sync/MidiScheduleChunks.h"

#include <algorithm>
#include <iterator>

namespace velmor::sync {

void fill_midi_schedule_chunk(std::span<const VELMOR::FORMATS::MidiScheduleEvent> slice, std::uint32_t sequence,
                              VELMOR::FORMATS::MidiScheduleChunk& chunk) {
  namespace F = VELMOR::FORMATS;
  const std::size_t count = std::min<std::size_t>(slice.size(), F::kMidiScheduleChunkEvents);
  // publish() refills one buffer: with 600 events the third chunk holds 88, and without this the
  // other 168 places would still carry events of the second.
  std::fill(std::begin(chunk.events), std::end(chunk.events), VELMOR::FORMATS::MidiScheduleEvent{});
  std::copy_n(slice.begin(), count, chunk.events);
  chunk.version = F::kMidiScheduleChunkVersion;
  chunk.sequence = sequence;
  chunk.tempoMapRevision = F::kExpectedTempoMapRevision;
  chunk.routingRevision = F::kExpectedRoutingRevision;
  // An empty slice gives zeros here and an event count of 0.
  chunk.firstTick = count ? chunk.events[0].tickPosition : 0;
  chunk.lastTick = count ? chunk.events[count - 1].tickPosition : 0;
  chunk.firstSample = count ? chunk.events[0].samplePosition : 0;
  chunk.lastSample = count ? chunk.events[count - 1].samplePosition : 0;
  chunk.eventCount = static_cast<std::uint32_t>(count);
  chunk.reserved52 = 0;
}

}  // namespace velmor::sync
