#include <cmath>

#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/Units.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

// The gain's parameter value for an error: JSON has no infinity or NaN.
json gain_param(double gain) { return std::isfinite(gain) ? json(gain) : json(nullptr); }

}  // namespace

json metronome_configure(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const bool enabled = args.boolean("enabled");
  const auto sound = args.optional_string("sound");
  const auto accent_first = args.optional_boolean("accentFirstBeat");
  const auto accent_gain = args.optional_number("accentGain");
  const auto beat_gain = args.optional_number("beatGain");
  const auto count_in = args.optional_u32("countInBars");
  // The engine resets a gain it is not sent to 1.0, so a gain that cannot be used
  // is refused instead of being dropped into full volume.
  for (const auto& [key, gain] : {std::pair{"accentGain", accent_gain}, std::pair{"beatGain", beat_gain}}) {
    if (gain && !valid_gain(*gain))
      return validation_error("error.validation.invalid_gain", {{key, gain_param(*gain)}},
                              std::string(key) + " must be a finite non-negative number");
  }
  json payload = {{"enabled", enabled}};
  if (sound) payload["sound"] = *sound;
  if (accent_first) payload["accentFirstBeat"] = *accent_first;
  if (accent_gain) payload["accentGainMilli"] = metronome_gain_milli(*accent_gain);
  if (beat_gain) payload["beatGainMilli"] = metronome_gain_milli(*beat_gain);
  if (count_in) payload["countInBars"] = *count_in;
  return forward(engine, "metronome.configure", "control", payload);
}

json metronome_set_grid(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const auto starts = args.u64_list("startTicks");
  const auto ticks_per_beat = args.u32_list("ticksPerBeat");
  const auto beats_per_bar = args.u32_list("beatsPerBar");
  if (starts.empty()) return validation_error("error.validation.no_events", nullptr, "startTicks must not be empty");
  if (ticks_per_beat.size() != starts.size() || beats_per_bar.size() != starts.size())
    return validation_error(
        "error.validation.invalid_argument",
        {{"beatsPerBar", beats_per_bar.size()}, {"startTicks", starts.size()}, {"ticksPerBeat", ticks_per_beat.size()}},
        "the three arrays must be the same length");
  return forward(engine, "metronome.set_grid", "control",
                 {{"beatsPerBar", beats_per_bar}, {"startTicks", starts}, {"ticksPerBeat", ticks_per_beat}});
}

json midi_schedule_status(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "midi.schedule.status", "control", json::object());
}

json midi_schedule_channel_status(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "midi.schedule.channel_status", "control",
                 json::object());
}

}  // namespace velmor::commands
