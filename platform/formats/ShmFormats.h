#pragma once

// The byte images that the engine and the desktop application exchange through
// the shared-memory services, and the identity of those services. Both programs
// include this header; it depends on nothing but the standard library.
//
// Every field is little-endian at its natural alignment; a sample is copied
// whole by both sides and never changed in place. The static_asserts below pin
// every offset and size, so a change here that would break the other program
// does not compile.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace VELMOR::FORMATS {

static_assert(std::endian::native == std::endian::little, "the shared formats are little-endian byte images");

// ---------------------------------------------------------------- MIDI schedules
// The desktop publishes; the engine subscribes.

inline constexpr char kMidiScheduleService[] = "Velmor/MidiSchedule";
inline constexpr char kMidiScheduleChunkTypeName[] = "velmor.midi.MidiScheduleChunk";
inline constexpr std::uint64_t kMidiScheduleChunkSize = 10296;
inline constexpr std::uint64_t kMidiScheduleChunkAlignment = 8;
// Samples the engine's subscriber may hold waiting; both sides request it when opening.
inline constexpr std::uint32_t kMidiScheduleSubscriberBuffer = 256;
inline constexpr std::uint32_t kMidiScheduleChunkVersion = 1;
inline constexpr std::uint32_t kMidiScheduleChunkEvents = 256;
// The revisions the engine expects in every chunk.
inline constexpr std::uint32_t kExpectedTempoMapRevision = 0;
inline constexpr std::uint32_t kExpectedRoutingRevision = 0;

// Event flags: any non-zero value keeps the record from every instrument and
// plug-in; kFlagClearHeldNotes also forgets the channel's held notes.
inline constexpr std::uint8_t kFlagClearHeldNotes = 1;

// One timed MIDI record (40 bytes). The engine schedules it by `tickPosition`
// through its own tempo map; `samplePosition` is the writer's conversion and
// the engine's second sort key.
struct MidiScheduleEvent {
  std::uint64_t tickPosition = 0;
  std::int64_t samplePosition = 0;
  std::uint32_t channelId = 0;  // engine channel id, from 1
  std::uint8_t reserved20[8] = {};
  std::uint8_t status = 0;
  std::uint8_t channel = 0;  // MIDI channel 0..15
  std::uint8_t data1 = 0;    // 0..127
  std::uint8_t data2 = 0;    // 0..127
  std::uint8_t flags = 0;
  std::uint8_t articulation = 0;
  std::uint8_t reserved34[2] = {};
  std::uint32_t sequence = 0;  // last sort key
};

static_assert(sizeof(MidiScheduleEvent) == 40);
static_assert(alignof(MidiScheduleEvent) == 8);
static_assert(offsetof(MidiScheduleEvent, tickPosition) == 0);
static_assert(offsetof(MidiScheduleEvent, samplePosition) == 8);
static_assert(offsetof(MidiScheduleEvent, channelId) == 16);
static_assert(offsetof(MidiScheduleEvent, reserved20) == 20);
static_assert(offsetof(MidiScheduleEvent, status) == 28);
static_assert(offsetof(MidiScheduleEvent, channel) == 29);
static_assert(offsetof(MidiScheduleEvent, data1) == 30);
static_assert(offsetof(MidiScheduleEvent, data2) == 31);
static_assert(offsetof(MidiScheduleEvent, flags) == 32);
static_assert(offsetof(MidiScheduleEvent, articulation) == 33);
static_assert(offsetof(MidiScheduleEvent, reserved34) == 34);
static_assert(offsetof(MidiScheduleEvent, sequence) == 36);

// One sample of Velmor/MidiSchedule: a 56-byte header and room for 256 records.
// The used records come first; every record after them is all zero bytes.
struct alignas(8) MidiScheduleChunk {
  std::uint32_t version = kMidiScheduleChunkVersion;
  std::uint32_t sequence = 0;  // number of the chunk within one publication, from 1
  std::uint32_t tempoMapRevision = kExpectedTempoMapRevision;
  std::uint32_t routingRevision = kExpectedRoutingRevision;
  std::uint64_t firstTick = 0;  // of the first used record, in the order they stand
  std::uint64_t lastTick = 0;   // of the last used record
  std::int64_t firstSample = 0;
  std::int64_t lastSample = 0;
  std::uint32_t eventCount = 0;  // used records, 1..256
  std::uint32_t reserved52 = 0;
  MidiScheduleEvent events[kMidiScheduleChunkEvents] = {};
};

static_assert(sizeof(MidiScheduleChunk) == kMidiScheduleChunkSize);
static_assert(alignof(MidiScheduleChunk) == kMidiScheduleChunkAlignment);
static_assert(std::is_trivially_copyable_v<MidiScheduleChunk> && std::is_standard_layout_v<MidiScheduleChunk>);
static_assert(offsetof(MidiScheduleChunk, version) == 0);
static_assert(offsetof(MidiScheduleChunk, sequence) == 4);
static_assert(offsetof(MidiScheduleChunk, tempoMapRevision) == 8);
static_assert(offsetof(MidiScheduleChunk, routingRevision) == 12);
static_assert(offsetof(MidiScheduleChunk, firstTick) == 16);
static_assert(offsetof(MidiScheduleChunk, lastTick) == 24);
static_assert(offsetof(MidiScheduleChunk, firstSample) == 32);
static_assert(offsetof(MidiScheduleChunk, lastSample) == 40);
static_assert(offsetof(MidiScheduleChunk, eventCount) == 48);
static_assert(offsetof(MidiScheduleChunk, reserved52) == 52);
static_assert(offsetof(MidiScheduleChunk, events) == 56);

// ---------------------------------------------------------------- transport snapshots
// The engine publishes every 16 ms; the desktop subscribes.

inline constexpr char kTransportTelemetryService[] = "Velmor/TransportTelemetry";
inline constexpr char kTransportSnapshotTypeName[] = "velmor.transport.TransportSnapshot";
inline constexpr std::uint64_t kTransportSnapshotSize = 256;
inline constexpr std::uint64_t kTransportSnapshotAlignment = 64;
inline constexpr std::uint32_t kTransportSnapshotMagic = 0x534E5254;  // "TRNS" in memory order
inline constexpr std::uint32_t kTransportSnapshotProtocolVersion = 1;
inline constexpr std::size_t kTransportSnapshotLevelWords = 44;

// playback_state and flags.
inline constexpr std::uint32_t kSnapshotStopped = 0;
inline constexpr std::uint32_t kSnapshotPlaying = 1;
inline constexpr std::uint32_t kSnapshotPaused = 2;

// One sample of Velmor/TransportTelemetry. A level word is the channel id's low
// 16 bits shifted left by 16, or-ed with the peak level in thousandths (0..1000);
// the first zero word ends the list.
struct alignas(64) TransportSnapshot {
  std::uint32_t magic = kTransportSnapshotMagic;
  std::uint32_t protocol_version = kTransportSnapshotProtocolVersion;
  std::uint32_t struct_size = static_cast<std::uint32_t>(kTransportSnapshotSize);
  std::uint32_t playback_state = kSnapshotStopped;
  std::uint64_t sequence = 0;          // 1 for the first sample after the publisher started
  std::uint64_t generation = 0;        // changes when a stop resets the timeline
  std::int64_t sample_position = 0;    // the playhead, or the count-in target
  std::int64_t tick_position_q32 = 0;  // tick at sample_position, shifted left by 32
  std::uint32_t tempo_milli_bpm = 0;
  std::uint32_t flags = 0;         // bit 0 playing, bit 1 paused
  std::uint64_t timestamp_ns = 0;  // engine's monotonic clock when built
  std::uint32_t sample_rate = 0;
  std::uint32_t source_id = 0;    // live-input channel's source; 0 when none
  std::uint32_t source_type = 0;  // 1 live instrument
  std::uint32_t source_generation = 0;
  std::uint32_t channel_levels[kTransportSnapshotLevelWords] = {};
};

static_assert(sizeof(TransportSnapshot) == kTransportSnapshotSize);
static_assert(alignof(TransportSnapshot) == kTransportSnapshotAlignment);
static_assert(std::is_trivially_copyable_v<TransportSnapshot> && std::is_standard_layout_v<TransportSnapshot>);
static_assert(offsetof(TransportSnapshot, magic) == 0);
static_assert(offsetof(TransportSnapshot, protocol_version) == 4);
static_assert(offsetof(TransportSnapshot, struct_size) == 8);
static_assert(offsetof(TransportSnapshot, playback_state) == 12);
static_assert(offsetof(TransportSnapshot, sequence) == 16);
static_assert(offsetof(TransportSnapshot, generation) == 24);
static_assert(offsetof(TransportSnapshot, sample_position) == 32);
static_assert(offsetof(TransportSnapshot, tick_position_q32) == 40);
static_assert(offsetof(TransportSnapshot, tempo_milli_bpm) == 48);
static_assert(offsetof(TransportSnapshot, flags) == 52);
static_assert(offsetof(TransportSnapshot, timestamp_ns) == 56);
static_assert(offsetof(TransportSnapshot, sample_rate) == 64);
static_assert(offsetof(TransportSnapshot, source_id) == 68);
static_assert(offsetof(TransportSnapshot, source_type) == 72);
static_assert(offsetof(TransportSnapshot, source_generation) == 76);
static_assert(offsetof(TransportSnapshot, channel_levels) == 80);

// What a receiver checks before it uses a sample.
constexpr bool isAcceptedSnapshot(const TransportSnapshot& s) {
  return s.magic == kTransportSnapshotMagic && s.protocol_version == kTransportSnapshotProtocolVersion &&
         s.struct_size == kTransportSnapshotSize;
}

constexpr std::uint32_t packLevelWord(std::uint32_t channelId, std::uint32_t levelMilli) {
  return ((channelId & 0xFFFFu) << 16) | (levelMilli & 0xFFFFu);
}

}  // namespace VELMOR::FORMATS
