// send_track_midi_schedule: the engine's tempo map is made to match the track's,
// then the track's events go to the engine through shared memory.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/Commands.h"
#include "commands/CommandLimits.h"
#include "commands/Forward.h"
#include "logs/DesktopLog.h"
#include "sync/MidiScheduleConversion.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

// An event the engine would play as something else: a data byte above 127 is
// read by its low seven bits, a channel above 15 by its low four, and a
// status byte below 0x80 is no status at all. Such an event is refused, not
// sent on to sound a wrong note.
std::optional<json> refuse_midi_event(const std::vector<TrackMidiEventInput>& events) {
  struct Field {
    const char* name;
    std::uint8_t TrackMidiEventInput::*member;
    unsigned lo;
    unsigned hi;
  };
  static constexpr Field kFields[] = {
      {"status", &TrackMidiEventInput::status, 0x80, 0xFF},
      {"channel", &TrackMidiEventInput::channel, 0, 15},
      {"data1", &TrackMidiEventInput::data1, 0, 127},
      {"data2", &TrackMidiEventInput::data2, 0, 127},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    for (const Field& f : kFields) {
      const unsigned value = events[i].*f.member;
      if (value >= f.lo && value <= f.hi) continue;
      return validation_error("error.validation.invalid_midi_event",
                              {{"field", f.name}, {"index", i}, {"value", value}},
                              "events[" + std::to_string(i) + "]." + f.name + " must be " + std::to_string(f.lo) + "-" +
                                  std::to_string(f.hi) + ", got " + std::to_string(value));
    }
  }
  return std::nullopt;
}

// The stream's sample rate from an engine.status reply: a positive integer.
std::optional<std::uint32_t> sample_rate_of(const json& status) {
  const auto it = status.find("sampleRate");
  if (it == status.end() || !it->is_number_unsigned()) return std::nullopt;
  const std::uint64_t rate = it->get<std::uint64_t>();
  if (rate == 0 || rate > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(rate);
}

}  // namespace

json send_track_midi_schedule(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  auto& publisher = args.state(services.publisher, "midiSchedulePublisher");
  const std::uint32_t channel_id = args.u32("channelId");
  const std::uint32_t tempo = args.u32("tempoMilliBpm");
  const std::uint32_t ticks_per_quarter = args.u32("ticksPerQuarter");
  const auto events = args.midi_events("events");
  const auto tick_positions = args.optional_u64_list("tickPositions");
  const auto tempos = args.optional_u32_list("tempoMilliBpms");
  if (channel_id == 0)
    return validation_error("error.validation.invalid_channel_id", {{"channelId", 0}}, "channelId must be non-zero");
  if (tempo == 0)
    return validation_error("error.validation.invalid_tempo", {{"tempoMilliBpm", 0}},
                            "tempoMilliBpm must be a positive integer");
  if (ticks_per_quarter == 0)
    return validation_error("error.validation.invalid_ticks_per_quarter", {{"ticksPerQuarter", 0}},
                            "ticksPerQuarter must be a positive integer");
  if (events.empty()) return validation_error("error.validation.no_events", nullptr, "events must not be empty");
  if (auto refusal = refuse_midi_event(events)) return *refusal;
  // A tempo map the engine could not hold, or whose halves do not pair up, is
  // refused: playing the score at one tempo instead would be silently wrong.
  const std::size_t positions = tick_positions ? tick_positions->size() : 0;
  const std::size_t values = tempos ? tempos->size() : 0;
  if (positions != values || positions > limits::kMaxTempoMapEntries)
    return validation_error("error.validation.invalid_tempo_map",
                            {{"tempoMilliBpms", values}, {"tickPositions", positions}},
                            "tickPositions and tempoMilliBpms must have the same length, at most 128");
  const bool tempo_lists = positions > 0;

  std::uint32_t sample_rate = 0;
  {
    // Nothing may come between the status and the tempo map; the lock goes
    // before the conversion and the publication.
    auto session = engine.lock_state();
    if (!session) return error_response(session.error());
    const auto status = session->request("engine.status", "control", json::object());
    if (!status) return error_response(status.error());
    const auto rate = sample_rate_of(status.value());
    if (!rate) return internal_error("engine.status did not return a valid sampleRate");
    sample_rate = *rate;
    json map = {{"sampleRate", sample_rate}, {"tempoMilliBpm", tempo}, {"ticksPerQuarter", ticks_per_quarter}};
    if (tempo_lists) {
      map["tickPositions"] = *tick_positions;
      map["tempoMilliBpms"] = *tempos;
    }
    const auto loaded = session->request("transport.load_tempo_map", "control", map);
    if (!loaded) return error_response(loaded.error());
  }

  static const std::vector<std::uint64_t> kNoTicks;
  static const std::vector<std::uint32_t> kNoTempos;
  const auto segments =
      sync::build_tempo_segments(sample_rate, ticks_per_quarter, tempo, tempo_lists ? *tick_positions : kNoTicks,
                                 tempo_lists ? *tempos : kNoTempos);
  const auto records = sync::convert_track_events(events, channel_id, sample_rate, ticks_per_quarter, segments);
  const auto published = publisher.publish(1, records);
  if (const auto* failure = std::get_if<std::string>(&published))
    return internal_error("failed to publish MIDI schedule: " + *failure);
  const json data = {
      {"channelId", channel_id}, {"chunkCount", std::get<std::uint32_t>(published)}, {"eventCount", records.size()}};
  log_ipc_event("info", "midi_schedule.publish", "midi_schedule", data);
  return success_response(data);
}

}  // namespace velmor::commands
