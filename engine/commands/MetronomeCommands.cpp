// metronome.configure and metronome.set_grid.
#include <array>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

float readGain(const CommandRequest& request, const char* name) {
  std::uint32_t milli = 0;
  return IPC::getUintField(request.payload, name, milli) ? static_cast<float>(milli) / 1000.0f : 1.0f;
}

}  // namespace

CommandResult EngineRuntime::handleMetronomeConfigure(const CommandRequest& request) {
  MetronomeConfig config;
  if (!IPC::getBoolField(request.payload, "enabled", config.enabled)) return invalid("payload.enabled is required");
  std::string sound;
  config.sound = IPC::getStringField(request.payload, "sound", sound) && sound == "bell" ? 1 : 0;
  if (!IPC::getBoolField(request.payload, "accentFirstBeat", config.accentFirstBeat)) config.accentFirstBeat = true;
  config.accentGain = readGain(request, "accentGainMilli");
  config.beatGain = readGain(request, "beatGainMilli");
  if (!IPC::getUintField(request.payload, "countInBars", config.countInBars)) config.countInBars = 0;
  return executeOnControlOrHere([this, config]() -> CommandResult {
    metronome.configure(config);
    return IPC::makeOkResult(std::string("{\"enabled\":") + (config.enabled ? "true" : "false") +
                             ",\"countInBars\":" + std::to_string(config.countInBars) + "}");
  });
}

CommandResult EngineRuntime::handleMetronomeSetGrid(const CommandRequest& request) {
  constexpr std::size_t kMax = MetronomeGrid::kMaxSegments;
  std::array<std::uint64_t, kMax> starts{};
  std::array<std::uint64_t, kMax> ticksPerBeat{};
  std::array<std::uint64_t, kMax> beatsPerBar{};
  std::size_t ns = 0;
  std::size_t nt = 0;
  std::size_t nb = 0;
  if (!IPC::getUintArrayField(request.payload, "startTicks", starts.data(), kMax, ns) ||
      !IPC::getUintArrayField(request.payload, "ticksPerBeat", ticksPerBeat.data(), kMax, nt) ||
      !IPC::getUintArrayField(request.payload, "beatsPerBar", beatsPerBar.data(), kMax, nb)) {
    return invalid("startTicks, ticksPerBeat and beatsPerBar must all be supplied");
  }
  if (ns == 0 || ns != nt || ns != nb) return invalid("the three arrays must be non-empty and the same length");
  std::array<MetronomeGridSegment, kMax> segments{};
  for (std::size_t i = 0; i < ns; ++i) {
    if (i > 0 && starts[i] <= starts[i - 1]) return invalid("startTicks must strictly increase");
    segments[i] = MetronomeGridSegment{starts[i], static_cast<std::uint32_t>(ticksPerBeat[i]),
                                       static_cast<std::uint32_t>(beatsPerBar[i])};
  }
  const auto count = static_cast<std::uint32_t>(ns);
  return executeOnControlOrHere([this, segments, count]() -> CommandResult {
    if (metronome.setGrid(segments.data(), count) == Metronome::GridChange::Busy) {
      return IPC::makeErrorResult("BUSY", "Metronome grid is still in use by the audio thread", "{}");
    }
    const std::string payload = "{\"segments\":" + std::to_string(count) + "}";
    logCommand("info", "metronome.grid.loaded", "metronome.set_grid", payload);
    return IPC::makeOkResult(payload);
  });
}

}  // namespace AUDIO_PROCESSING
