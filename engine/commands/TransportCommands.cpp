// The transport.* commands: playhead changes go through the transport's ring,
// tempo map changes are made under its mutex.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

CommandResult queueFull() { return makeErrorResult("BUSY", "Transport command queue is full", "{}"); }

const char* stateName(std::uint8_t state) {
  switch (state) {
    case kPlaying: return "playing";
    case kPaused: return "paused";
    default: return "stopped";
  }
}

std::uint64_t absDistance(std::int64_t a, std::int64_t b) {
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// Tempo maps longer than this are refused outright; the map keeps at most 128 points.
constexpr std::size_t kMaxTempoMapEntries = 65536;

}  // namespace

std::string EngineRuntime::transportStateJson() {
  const TransportState state = transport.readState();
  const std::uint64_t tick = transport.sampleToTick(state.samplePosition);
  const std::uint32_t revision = transport.tempoMapRevision();
  return std::string("{\"playbackState\":\"") + stateName(state.playbackState) +
         "\",\"sampleRate\":" + std::to_string(state.sampleRate) +
         ",\"samplePosition\":" + std::to_string(state.samplePosition) +
         ",\"generation\":" + std::to_string(state.generation) +
         ",\"tempoMilliBpm\":" + std::to_string(state.tempoMilliBpm) +
         ",\"tickPositionQ32\":" + std::to_string(toTickQ32(tick)) +
         ",\"tempoMapRevision\":" + std::to_string(revision) + "}";
}

bool EngineRuntime::skipNearSeek(std::int64_t targetSample, const char* command, CommandResult& reply) {
  const TransportState state = transport.readState();
  if (state.playbackState != kPlaying) return false;
  const std::uint64_t threshold = static_cast<std::uint64_t>(std::max<std::uint32_t>(1, state.sampleRate)) * 80 / 1000;
  const std::uint64_t distance = absDistance(targetSample, state.samplePosition);
  if (distance > threshold) return false;
  logCommandInfo("transport.seek.skipped_near_position", command,
                 "{\"targetSample\":" + std::to_string(targetSample) + ",\"currentSample\":" +
                     std::to_string(state.samplePosition) + ",\"distanceSamples\":" + std::to_string(distance) + "}");
  reply =
      makeOkResult("{\"queued\":false,\"skipped\":\"near_current_position\",\"state\":" + transportStateJson() + "}");
  return true;
}

CommandResult EngineRuntime::handleTransportStatus(const CommandRequest&) {
  return makeOkResult("{\"state\":" + transportStateJson() +
                      ",\"telemetryRunning\":" + (telemetryPublisher.running() ? "true" : "false") +
                      ",\"telemetryPublishedSnapshots\":" + std::to_string(telemetryPublisher.publishedSnapshots()) +
                      ",\"telemetryFailedPublishes\":" + std::to_string(telemetryPublisher.failedPublishes()) + "}");
}

CommandResult EngineRuntime::handleTransportPlay(const CommandRequest&) {
  return executeOnControlOrHere([this]() -> CommandResult {
    TempoMap map;
    map.loadSnapshot(transport.readTempoMapSnapshot());
    const TransportState state = transport.readState();
    const std::uint32_t preRoll = metronome.countInSamples(map, state.samplePosition);
    if (!transport.pushCommand(TransportCommand::play(preRoll))) return queueFull();
    logCommandInfo("transport.play.queued", "transport.play", "{\"preRollSamples\":" + std::to_string(preRoll) + "}");
    return makeOkResult("{\"queued\":true,\"state\":" + transportStateJson() + "}");
  });
}

CommandResult EngineRuntime::handleTransportPause(const CommandRequest&) {
  return executeOnControlOrHere([this]() -> CommandResult {
    if (!transport.pushCommand(TransportCommand::pause())) return queueFull();
    logCommandInfo("transport.pause.queued", "transport.pause", "{}");
    return makeOkResult("{\"queued\":true,\"state\":" + transportStateJson() + "}");
  });
}

CommandResult EngineRuntime::handleTransportStop(const CommandRequest&) {
  return executeOnControlOrHere([this]() -> CommandResult {
    if (!transport.pushCommand(TransportCommand::stop())) return queueFull();
    const MidiScheduleStats s = midiScheduleQueue.readStats();
    std::string payload =
        "{\"queued\":" + std::to_string(s.queuedEvents) + ",\"staleChunks\":" + std::to_string(s.staleChunks) +
        ",\"dispatched\":" + std::to_string(s.dispatchedEvents) + ",\"dropped\":" + std::to_string(s.droppedEvents) +
        ",\"droppedBlockBudget\":" + std::to_string(s.droppedBlockBudget) +
        ",\"skippedBeforeBlock\":" + std::to_string(s.skippedBeforeBlock) +
        ",\"queueOverruns\":" + std::to_string(s.queueOverruns) +
        ",\"masterOverruns\":" + std::to_string(s.masterOverruns) + ",\"instruments\":[";
    bool first = true;
    for (const auto& [channelId, instrument] : fallbackInstruments) {
      if (instrument == nullptr) continue;
      if (!first) payload += ",";
      first = false;
      payload += "{\"channelId\":" + std::to_string(channelId) +
                 ",\"noteOns\":" + std::to_string(instrument->noteOnsFed()) +
                 ",\"pitchBends\":" + std::to_string(instrument->pitchBendEventsFed()) +
                 ",\"articulationSwitches\":" + std::to_string(instrument->articulationSwitchesFed()) + "}";
    }
    payload += "]}";
    logCommandInfo("transport.stop.queued", "transport.stop", payload);
    return makeOkResult("{\"queued\":true,\"state\":" + transportStateJson() + "}");
  });
}

CommandResult EngineRuntime::handleTransportSeekSamples(const CommandRequest& request) {
  std::int64_t target = 0;
  if (!IPC::getInt64Field(request.payload, "samplePosition", target)) {
    return invalid("payload.samplePosition is required");
  }
  return executeOnControlOrHere([this, target]() -> CommandResult {
    CommandResult reply;
    if (skipNearSeek(target, "transport.seek_samples", reply)) return reply;
    if (!transport.pushCommand(TransportCommand::seek(target))) return queueFull();
    logCommandInfo("transport.seek_samples.queued", "transport.seek_samples",
                   "{\"samplePosition\":" + std::to_string(target) + "}");
    return makeOkResult("{\"queued\":true,\"state\":" + transportStateJson() + "}");
  });
}

CommandResult EngineRuntime::handleTransportSeekTicks(const CommandRequest& request) {
  std::int64_t tick = 0;
  if (!IPC::getInt64Field(request.payload, "tickPosition", tick)) return invalid("payload.tickPosition is required");
  if (tick < 0) return invalid("payload.tickPosition must not be negative");
  return executeOnControlOrHere([this, tick]() -> CommandResult {
    const std::int64_t target = transport.tickToSample(static_cast<std::uint64_t>(tick));
    CommandResult reply;
    if (skipNearSeek(target, "transport.seek_ticks", reply)) return reply;
    if (!transport.pushCommand(TransportCommand::seek(target))) return queueFull();
    logCommandInfo("transport.seek_ticks.queued", "transport.seek_ticks",
                   "{\"tickPosition\":" + std::to_string(tick) + ",\"samplePosition\":" + std::to_string(target) + "}");
    return makeOkResult("{\"queued\":true,\"state\":" + transportStateJson() + "}");
  });
}

CommandResult EngineRuntime::handleTransportSetTempo(const CommandRequest& request) {
  std::uint32_t tempoMilliBpm = 0;
  if (!IPC::getUintField(request.payload, "tempoMilliBpm", tempoMilliBpm)) {
    return invalid("payload.tempoMilliBpm is required");
  }
  std::uint32_t scaleMilli = 0;
  const bool scaled = IPC::getUintField(request.payload, "tempoScaleMilli", scaleMilli) && scaleMilli != 0;
  return executeOnControlOrHere([this, tempoMilliBpm, scaleMilli, scaled]() -> CommandResult {
    const std::uint32_t tempo = std::max<std::uint32_t>(1000, tempoMilliBpm);
    const TransportState state = transport.readState();
    const std::uint64_t tick = transport.sampleToTick(state.samplePosition);
    // Try the change on a copy first, so that a full ring leaves the map untouched.
    TempoMap trial = transport.copyTempoMap();
    if (scaled) {
      trial.setTempoScale(scaleMilli / 1000.0);
    } else {
      trial.reset(trial.sampleRate(), trial.ticksPerQuarter(), tempo);
    }
    const std::int64_t newSample = trial.tickToSample(tick);
    const std::uint64_t tolerance = static_cast<std::uint64_t>(state.sampleRate) * 5 / 1000;
    const bool reseek = absDistance(newSample, state.samplePosition) > tolerance;
    if (!transport.hasRoomFor(reseek ? 2 : 1)) return queueFull();
    if (scaled) {
      transport.setTempoScale(scaleMilli / 1000.0);
    } else {
      transport.resetTempo(tempo);
    }
    if (reseek) {
      transport.pushCommand(TransportCommand::seek(newSample));
      logCommandInfo("transport.set_tempo.position_corrected", "transport.set_tempo",
                     "{\"tick\":" + std::to_string(tick) + ",\"fromSample\":" + std::to_string(state.samplePosition) +
                         ",\"toSample\":" + std::to_string(newSample) +
                         ",\"reason\":\"the tempo map changed, so the same sample now means a different tick\"}");
    }
    transport.pushCommand(TransportCommand::setTempo(tempo));
    logCommandInfo("transport.set_tempo.queued", "transport.set_tempo",
                   "{\"tempoMilliBpm\":" + std::to_string(tempo) + "}");
    return makeOkResult("{\"queued\":true,\"state\":" + transportStateJson() + "}");
  });
}

CommandResult EngineRuntime::handleTransportLoadTempoMap(const CommandRequest& request) {
  std::uint32_t tempoMilliBpm = 0;
  if (!IPC::getUintField(request.payload, "tempoMilliBpm", tempoMilliBpm) || tempoMilliBpm == 0) {
    return invalid("payload.tempoMilliBpm must be a positive integer");
  }
  std::uint32_t sampleRate = 0;
  std::uint32_t ticksPerQuarter = 0;
  if (!IPC::getUintField(request.payload, "sampleRate", sampleRate)) sampleRate = 0;
  if (!IPC::getUintField(request.payload, "ticksPerQuarter", ticksPerQuarter)) ticksPerQuarter = 0;

  // An array that is present but cannot be read (too long, not a list of
  // unsigned integers, cut short or without a value at all) is refused rather
  // than taken as absent: taking it as absent would silently reset the map to
  // one tempo while answering ok.
  const bool ticksPresent = IPC::hasJsonField(request.payload, "tickPositions");
  const bool temposPresent = IPC::hasJsonField(request.payload, "tempoMilliBpms");
  std::vector<std::uint64_t> ticks;
  std::vector<std::uint64_t> tempos;
  auto readArray = [&](const char* name, std::vector<std::uint64_t>& out) {
    out.resize(kMaxTempoMapEntries);
    std::size_t count = 0;
    const bool ok = IPC::getUintArrayField(request.payload, name, out.data(), out.size(), count);
    out.resize(ok ? count : 0);
    return ok;
  };
  if ((ticksPresent && !readArray("tickPositions", ticks)) || (temposPresent && !readArray("tempoMilliBpms", tempos))) {
    return invalid("tickPositions and tempoMilliBpms must be arrays of at most 65536 unsigned integers");
  }
  if (ticksPresent != temposPresent) return invalid("tickPositions and tempoMilliBpms must be supplied together");
  if (ticksPresent) {
    if (ticks.empty() || ticks.size() != tempos.size()) {
      return invalid("tickPositions and tempoMilliBpms must be non-empty and the same length");
    }
    for (std::uint64_t t : tempos) {
      if (t == 0 || t > 4294967295ull) return invalid("every tempoMilliBpms entry must be a positive 32-bit integer");
    }
  }
  return executeOnControlOrHere([this, tempoMilliBpm, sampleRate, ticksPerQuarter, ticks = std::move(ticks),
                                 tempos = std::move(tempos)]() -> CommandResult {
    const std::uint32_t rate = sampleRate != 0 ? sampleRate : static_cast<std::uint32_t>(streamConfig.sampleRate);
    const std::uint32_t tpq = ticksPerQuarter != 0 ? ticksPerQuarter : 960;
    std::uint32_t firstTempo = tempoMilliBpm;
    std::size_t given = 1;
    if (ticks.empty()) {
      transport.resetTempoMap(rate, tpq, tempoMilliBpm);
    } else {
      // The map keeps the first 128 entries.
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(ticks.size(), kMaxTempoPoints));
      std::uint32_t narrowed[kMaxTempoPoints];
      for (std::uint32_t i = 0; i < n; ++i) narrowed[i] = static_cast<std::uint32_t>(tempos[i]);
      if (!transport.loadTempoMap(rate, tpq, ticks.data(), narrowed, n)) {
        return invalid("tickPositions must start at 0 and increase");
      }
      firstTempo = narrowed[0];
      given = ticks.size();
    }
    const std::string reply = "{\"revision\":" + std::to_string(transport.tempoMapRevision()) +
                              ",\"sampleRate\":" + std::to_string(rate) +
                              ",\"ticksPerQuarter\":" + std::to_string(tpq) + ",\"points\":" + std::to_string(given) +
                              ",\"tempoMilliBpm\":" + std::to_string(firstTempo) + "}";
    logCommandInfo("transport.load_tempo_map", "transport.load_tempo_map", reply);
    return makeOkResult(reply);
  });
}

CommandResult EngineRuntime::handleTransportTickToSample(const CommandRequest& request) {
  std::int64_t tick = 0;
  if (!IPC::getInt64Field(request.payload, "tickPosition", tick) || tick < 0) {
    return invalid("payload.tickPosition must be a non-negative integer");
  }
  return makeOkResult(
      "{\"samplePosition\":" + std::to_string(transport.tickToSample(static_cast<std::uint64_t>(tick))) + "}");
}

CommandResult EngineRuntime::handleTransportSampleToTick(const CommandRequest& request) {
  std::int64_t sample = 0;
  if (!IPC::getInt64Field(request.payload, "samplePosition", sample) || sample < 0) {
    return invalid("payload.samplePosition must be a non-negative integer");
  }
  return makeOkResult("{\"tickPosition\":" + std::to_string(transport.sampleToTick(sample)) + "}");
}

CommandResult EngineRuntime::handleTransportSetLoopRange(const CommandRequest& request) {
  std::int64_t startTick = 0;
  std::int64_t endTick = 0;
  bool enabled = false;
  if (!IPC::getInt64Field(request.payload, "startTick", startTick) || startTick < 0) {
    return invalid("payload.startTick must be a non-negative integer");
  }
  if (!IPC::getInt64Field(request.payload, "endTick", endTick) || endTick < 0) {
    return invalid("payload.endTick must be a non-negative integer");
  }
  if (!IPC::getBoolField(request.payload, "enabled", enabled)) return invalid("payload.enabled is required");
  return executeOnControlOrHere([this, startTick, endTick, enabled]() -> CommandResult {
    const std::int64_t startSample = transport.tickToSample(static_cast<std::uint64_t>(startTick));
    const std::int64_t endSample = transport.tickToSample(static_cast<std::uint64_t>(endTick));
    if (!transport.pushCommand(TransportCommand::setLoopRange(startSample, endSample, enabled))) return queueFull();
    logCommandInfo("transport.set_loop_range.queued", "transport.set_loop_range",
                   "{\"startTick\":" + std::to_string(startTick) + ",\"endTick\":" + std::to_string(endTick) +
                       ",\"enabled\":" + (enabled ? "true" : "false") + "}");
    return makeOkResult("{}");
  });
}

}  // namespace AUDIO_PROCESSING
