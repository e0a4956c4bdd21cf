// The engine's runtime command table: names, classes, payload reading and the
// thread each body runs on.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

using IPC::CommandClass;

CommandResult required(const char* field) {
  return makeErrorResult("INVALID_ARGUMENT", std::string("payload.") + field + " is required", "{}");
}

// A command whose body is not part of this engine build answers so instead of
// pretending to succeed.
CommandResult notAvailable(const char* command) {
  return makeErrorResult("INTERNAL", std::string(command) + " is not available in this engine build", "{}");
}

using RequestHandler = CommandResult (EngineRuntime::*)(const CommandRequest&);

// Commands whose handler reads its own payload and chooses its own thread.
const std::unordered_map<std::string, RequestHandler>& requestHandlers() {
  static const std::unordered_map<std::string, RequestHandler> table = {
      {"engine.master_gain.set", &EngineRuntime::handleMasterGainSet},
      {"engine.mix_policy.set", &EngineRuntime::handleMixPolicySet},
      {"engine.mix_status", &EngineRuntime::handleMixStatus},
      {"transport.status", &EngineRuntime::handleTransportStatus},
      {"transport.play", &EngineRuntime::handleTransportPlay},
      {"transport.pause", &EngineRuntime::handleTransportPause},
      {"transport.stop", &EngineRuntime::handleTransportStop},
      {"transport.seek_samples", &EngineRuntime::handleTransportSeekSamples},
      {"transport.seek_ticks", &EngineRuntime::handleTransportSeekTicks},
      {"transport.set_tempo", &EngineRuntime::handleTransportSetTempo},
      {"transport.load_tempo_map", &EngineRuntime::handleTransportLoadTempoMap},
      {"transport.tick_to_sample", &EngineRuntime::handleTransportTickToSample},
      {"transport.sample_to_tick", &EngineRuntime::handleTransportSampleToTick},
      {"transport.set_loop_range", &EngineRuntime::handleTransportSetLoopRange},
      {"metronome.configure", &EngineRuntime::handleMetronomeConfigure},
      {"metronome.set_grid", &EngineRuntime::handleMetronomeSetGrid},
      {"channel.add_live_instrument", &EngineRuntime::handleChannelAddLiveInstrument},
      {"channel.add_midi_tab_track", &EngineRuntime::handleChannelAddMidiTabTrack},
      {"channel.remove", &EngineRuntime::handleChannelRemove},
      {"channel.list", &EngineRuntime::handleChannelList},
      {"channel.set_mute", &EngineRuntime::handleChannelSetMute},
      {"channel.set_gain", &EngineRuntime::handleChannelSetGain},
      {"channel.set_pan", &EngineRuntime::handleChannelSetPan},
      {"midi.schedule.load_test_note", &EngineRuntime::handleMidiScheduleLoadTestNote},
      {"midi.schedule.status", &EngineRuntime::handleMidiScheduleStatus},
      {"midi.schedule.channel_status", &EngineRuntime::handleMidiScheduleChannelStatus},
      {"channel.load_instrument", &EngineRuntime::handleChannelLoadInstrument},
  };
  return table;
}

}  // namespace

const std::vector<RuntimeCommandSpec>& runtimeCommandTable() {
  static const std::vector<RuntimeCommandSpec> table = {
      {"engine.status", CommandClass::control},
      {"engine.open", CommandClass::control},
      {"engine.start", CommandClass::control},
      {"engine.stop", CommandClass::control},
      {"engine.close", CommandClass::control},
      {"plugin.load", CommandClass::heavy},
      {"plugin.load.begin", CommandClass::control},
      {"plugin.load.status", CommandClass::control},
      {"plugin.load.result", CommandClass::control},
      {"plugin.diagnostics", CommandClass::control},
      {"plugin.remove", CommandClass::control},
      {"plugin.enable", CommandClass::control},
      {"plugin.disable", CommandClass::control},
      {"plugin.state.get", CommandClass::control},
      {"plugin.state.set", CommandClass::control},
      {"plugin.ui.open", CommandClass::control},
      {"plugin.ui.focus", CommandClass::control},
      {"plugin.ui.close", CommandClass::control},
      {"engine.input_gain.set", CommandClass::control},
      {"transport.status", CommandClass::control},
      {"transport.play", CommandClass::control},
      {"transport.pause", CommandClass::control},
      {"transport.stop", CommandClass::control},
      {"transport.seek_samples", CommandClass::control},
      {"transport.seek_ticks", CommandClass::control},
      {"transport.set_tempo", CommandClass::control},
      {"transport.load_tempo_map", CommandClass::control},
      {"transport.tick_to_sample", CommandClass::control},
      {"transport.sample_to_tick", CommandClass::control},
      {"transport.set_loop_range", CommandClass::control},
      {"channel.add_live_instrument", CommandClass::control},
      {"channel.add_midi_tab_track", CommandClass::control},
      {"metronome.configure", CommandClass::control},
      {"metronome.set_grid", CommandClass::control},
      {"channel.remove", CommandClass::control},
      {"channel.list", CommandClass::control},
      {"channel.load_instrument", CommandClass::heavy},
      {"channel.set_mute", CommandClass::control},
      {"channel.set_gain", CommandClass::control},
      {"channel.set_pan", CommandClass::control},
      {"engine.master_gain.set", CommandClass::control},
      {"engine.input.set_muted", CommandClass::control},
      {"engine.input_pan.set", CommandClass::control},
      {"engine.mix_status", CommandClass::control},
      {"engine.mix_policy.set", CommandClass::control},
      {"midi.schedule.load_test_note", CommandClass::control},
      {"midi.schedule.status", CommandClass::control},
      {"midi.schedule.channel_status", CommandClass::control},
  };
  return table;
}

void EngineRuntime::registerJsonCommands(IPC::CommandRouter& router) {
  auto onControl = [this](auto body) {
    return [this, body](const CommandRequest&) { return executeOnControl([this, body] { return (this->*body)(); }); };
  };
  auto indexed = [this](CommandResult (EngineRuntime::*body)(std::uint32_t)) {
    return [this, body](const CommandRequest& request) -> CommandResult {
      std::uint32_t index = 0;
      if (!IPC::getUintField(request.payload, "index", index)) return required("index");
      return executeOnControl([this, body, index] { return (this->*body)(index); });
    };
  };
  auto unavailable = [](const char* command) {
    return [command](const CommandRequest&) { return notAvailable(command); };
  };

  for (const RuntimeCommandSpec& spec : runtimeCommandTable()) {
    const std::string name = spec.name;
    IPC::CommandHandler handler;
    if (name == "engine.status") {
      // A read of the stream's state: no plug-in is called.
      handler = [this](const CommandRequest&) { return executeOnControlOrHere([this] { return handleStatus(); }); };
    } else if (name == "engine.open") {
      handler = onControl(&EngineRuntime::handleOpen);
    } else if (name == "engine.start") {
      handler = onControl(&EngineRuntime::handleStart);
    } else if (name == "engine.stop") {
      handler = onControl(&EngineRuntime::handleStop);
    } else if (name == "engine.close") {
      handler = onControl(&EngineRuntime::handleClose);
    } else if (name == "plugin.load") {
      handler = [this](const CommandRequest& r) { return handlePluginLoad(r); };
    } else if (name == "plugin.load.begin") {
      handler = [this](const CommandRequest& r) { return handlePluginLoadBegin(r); };
    } else if (name == "plugin.load.status") {
      handler = [this](const CommandRequest& r) { return handlePluginLoadStatus(r); };
    } else if (name == "plugin.load.result") {
      handler = [this](const CommandRequest& r) { return handlePluginLoadResult(r); };
    } else if (name == "plugin.diagnostics") {
      handler = onControl(&EngineRuntime::handlePluginDiagnostics);
    } else if (name == "plugin.remove") {
      handler = indexed(&EngineRuntime::handlePluginRemove);
    } else if (name == "plugin.enable") {
      handler = indexed(&EngineRuntime::handlePluginEnable);
    } else if (name == "plugin.disable") {
      handler = indexed(&EngineRuntime::handlePluginDisable);
    } else if (name == "plugin.state.get") {
      handler = indexed(&EngineRuntime::handlePluginStateGet);
    } else if (name == "plugin.state.set") {
      handler = [this](const CommandRequest& request) -> CommandResult {
        std::uint32_t index = 0;
        if (!IPC::getUintField(request.payload, "index", index)) return required("index");
        Vst3PluginState state;
        if (auto refusal = readPluginState(request, state)) return *refusal;
        return executeOnControl([this, index, &state] { return handlePluginStateSet(index, std::move(state)); });
      };
    } else if (name == "plugin.ui.open") {
      handler = [this](const CommandRequest& r) { return handlePluginUiOpen(r); };
    } else if (name == "plugin.ui.focus") {
      handler = [this](const CommandRequest& r) { return handlePluginUiFocus(r); };
    } else if (name == "plugin.ui.close") {
      handler = onControl(&EngineRuntime::handlePluginUiClose);
    } else if (name == "engine.input_gain.set" || name == "engine.input_pan.set" || name == "engine.input.set_muted") {
      handler = [this, command = spec.name](const CommandRequest& r) { return handleLiveInputSet(command, r); };
    } else if (const auto it = requestHandlers().find(name); it != requestHandlers().end()) {
      handler = [this, body = it->second](const CommandRequest& r) { return (this->*body)(r); };
    } else {
      handler = unavailable(spec.name);
    }
    router.registerCommand(spec.name, spec.commandClass, std::move(handler));
  }

  RunOnControl runOnControl = [this](ControlTask task) { return executeOnControl(std::move(task)); };
  platformAdapter->registerJsonCommands(router, *stream, streamConfig, std::move(runOnControl));
}

}  // namespace AUDIO_PROCESSING
