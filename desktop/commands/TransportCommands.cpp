#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/Units.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

json tick_command(const CommandArgs& args, const CommandServices& services, const char* command) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::int64_t tick = args.i64("tickPosition");
  if (tick < 0)
    return validation_error("error.validation.invalid_tick_position", {{"tickPosition", tick}},
                            "tickPosition must be a non-negative integer");
  return forward(engine, command, "control", {{"tickPosition", tick}});
}

}  // namespace

json transport_play(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "transport.play", "control", json::object());
}
json transport_pause(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "transport.pause", "control", json::object());
}
json transport_stop(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "transport.stop", "control", json::object());
}

json transport_seek(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::int64_t position = args.i64("samplePosition");
  if (position < 0)
    return validation_error("error.validation.invalid_sample_position", {{"samplePosition", position}},
                            "samplePosition must be a non-negative integer");
  return forward(engine, "transport.seek_samples", "control", {{"samplePosition", position}});
}

json transport_seek_ticks(const CommandArgs& args, const CommandServices& services) {
  return tick_command(args, services, "transport.seek_ticks");
}
json transport_tick_to_sample(const CommandArgs& args, const CommandServices& services) {
  return tick_command(args, services, "transport.tick_to_sample");
}

json transport_set_loop_range(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::int64_t start = args.i64("startTick");
  const std::int64_t end = args.i64("endTick");
  const bool enabled = args.boolean("enabled");
  const json params = {{"endTick", end}, {"startTick", start}};
  if (start < 0 || end < 0)
    return validation_error("error.validation.invalid_loop_range", params,
                            "startTick/endTick must be non-negative integers");
  // No relation between the two is required: a range whose end is not after its
  // start replaces the engine's loop but never wraps, so playback runs on through it.
  return forward(engine, "transport.set_loop_range", "control",
                 {{"enabled", enabled}, {"endTick", end}, {"startTick", start}});
}

json transport_set_tempo(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const double bpm = args.number("bpm");
  const std::optional<double> scale = args.optional_number("tempoScale");
  if (!positive_finite(bpm))
    return validation_error("error.validation.invalid_tempo", {{"bpm", bpm}}, "bpm must be a finite positive number");
  json payload = {{"tempoMilliBpm", tempo_milli_bpm(bpm)}};
  if (scale && positive_finite(*scale)) payload["tempoScaleMilli"] = tempo_scale_milli(*scale);
  return forward(engine, "transport.set_tempo", "control", payload);
}

}  // namespace velmor::commands
