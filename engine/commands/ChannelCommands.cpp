// The channel.* commands (all but the instrument loading, InstrumentCommands.cpp).
#include <algorithm>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

using VELMOR::AUDIO::LiveInstrumentSource;
using VELMOR::AUDIO::MidiTabTrackSource;

CommandResult unknownChannel() { return makeErrorResult("NOT_FOUND", "Channel id is unknown", "{}"); }
CommandResult queueFull() { return makeErrorResult("BUSY", "Channel command queue is full", "{}"); }
CommandResult tooManyChannels() {
  return makeErrorResult(
      "BUSY", "The engine holds " + std::to_string(kMaxChannels) + " channels, its maximum; remove a channel first",
      "{\"maxChannels\":" + std::to_string(kMaxChannels) + "}");
}

// The channel commands log under their own names.
void logInfo(const char* event, const std::string& payload) { logCommandInfo(event, event, payload); }

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

CommandResult EngineRuntime::handleChannelAddLiveInstrument(const CommandRequest& request) {
  std::uint32_t deviceId = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  if (!IPC::getUintField(request.payload, "inputDeviceId", deviceId))
    return invalid("payload.inputDeviceId is required");
  if (!IPC::getUintField(request.payload, "inputChannelOffset", offset)) {
    return invalid("payload.inputChannelOffset is required");
  }
  if (!IPC::getUintField(request.payload, "inputChannelCount", count) || count == 0) {
    return invalid("payload.inputChannelCount must be a positive integer");
  }
  return executeOnControl([this, deviceId, offset, count]() -> CommandResult {
    if (channelRegistry.size() >= kMaxChannels) return tooManyChannels();
    const std::uint32_t id = nextChannelId++;
    if (addChannel(std::make_unique<LiveInstrumentSource>(id, 0, deviceId, offset, count)) == 0) return queueFull();
    logCommand("info", "channel.add.live_instrument", "channel.add_live_instrument",
               "{\"channelId\":" + std::to_string(id) + "}");
    return makeOkResult("{\"channelId\":" + std::to_string(id) + ",\"sourceType\":\"live_instrument\"}");
  });
}

CommandResult EngineRuntime::handleChannelAddMidiTabTrack(const CommandRequest& request) {
  std::uint32_t tabTrackId = 0;
  std::uint32_t midiChannel = 0;
  std::uint32_t tempoMapRevision = 0;
  std::uint32_t routingRevision = 0;
  if (!IPC::getUintField(request.payload, "tabTrackId", tabTrackId)) return invalid("payload.tabTrackId is required");
  if (!IPC::getUintField(request.payload, "midiChannel", midiChannel))
    return invalid("payload.midiChannel is required");
  if (!IPC::getUintField(request.payload, "tempoMapRevision", tempoMapRevision)) {
    return invalid("payload.tempoMapRevision is required");
  }
  if (!IPC::getUintField(request.payload, "routingRevision", routingRevision)) {
    return invalid("payload.routingRevision is required");
  }
  return executeOnControl([=, this]() -> CommandResult {
    if (channelRegistry.size() >= kMaxChannels) return tooManyChannels();
    const std::uint32_t id = nextChannelId++;
    if (addChannel(std::make_unique<MidiTabTrackSource>(id, 0, tabTrackId, midiChannel, tempoMapRevision,
                                                        routingRevision)) == 0) {
      return queueFull();
    }
    // The channel is added whatever becomes of its instrument; a failure shows in the log only.
    installFallbackInstrument(id, false, kDefaultInstrumentSpec);
    logCommand("info", "channel.add.midi_tab_track", "channel.add_midi_tab_track",
               "{\"channelId\":" + std::to_string(id) + ",\"tabTrackId\":" + std::to_string(tabTrackId) + "}");
    return makeOkResult("{\"channelId\":" + std::to_string(id) + ",\"sourceType\":\"midi_tab_track\"}");
  });
}

CommandResult EngineRuntime::handleChannelRemove(const CommandRequest& request) {
  std::uint32_t channelId = 0;
  if (!IPC::getUintField(request.payload, "channelId", channelId)) return invalid("payload.channelId is required");
  return executeOnControl([this, channelId]() -> CommandResult {
    const auto it = std::find_if(channelRegistry.begin(), channelRegistry.end(),
                                 [&](const ChannelRegistryEntry& e) { return e.channelId == channelId; });
    if (it == channelRegistry.end()) return unknownChannel();
    // Only this thread pushes: room now is room after the unloads.
    if (channelCommandQueue.full()) return queueFull();
    // The channel's plug-ins go with it when the audio side hands it back: no
    // editor window and no teardown may outlive them, so both happen first.
    for (HostedPlugin& plugin : hostedPlugins) {
      if (!plugin.occupied() || plugin.channelId != channelId) continue;
      const std::string failure = closeAndUnloadOnUiThread(plugin.processor);
      if (failure.empty()) continue;
      logCommand("error", "channel.remove.fail", "channel.remove",
                 "{\"channelId\":" + std::to_string(channelId) + ",\"reason\":\"" + IPC::escapeJson(failure) + "\"}");
      return makeErrorResult("INTERNAL", failure, "{}");
    }
    ChannelCommand command;
    command.type = ChannelCommand::RemoveChannel;
    command.channelId = channelId;
    if (!tryPushChannelCommand(channelCommandQueue, command)) return queueFull();
    channelRegistry.erase(it);
    publishLiveInputSource();
    for (HostedPlugin& plugin : hostedPlugins) {
      if (plugin.occupied() && plugin.channelId == channelId) plugin.clear();
    }
    fallbackInstruments.erase(channelId);
    instrumentSpecs.erase(channelId);
    logInfo("channel.remove", "{\"channelId\":" + std::to_string(channelId) + "}");
    return makeOkResult("{}");
  });
}

CommandResult EngineRuntime::handleChannelList(const CommandRequest&) {
  return executeOnControl([this]() -> CommandResult {
    const std::int32_t inputs = processingClient.deviceInputChannels();
    std::string out = "{\"deviceInputChannels\":" + std::to_string(inputs) + ",\"deviceInputPeaks\":[";
    const std::int32_t meters = std::min<std::int32_t>(inputs, ProcessingClient::kInputMeters);
    for (std::int32_t i = 0; i < meters; ++i) {
      if (i > 0) out += ",";
      out += IPC::formatReal(processingClient.deviceInputPeak(static_cast<std::size_t>(i)));
    }
    out += "],\"channels\":[";
    bool first = true;
    for (const auto& entry : channelRegistry) {
      if (entry.channel == nullptr) continue;
      const Channel& channel = *entry.channel;
      if (!first) out += ",";
      first = false;
      const std::uint8_t type = channel.sourceType();
      out += "{\"channelId\":" + std::to_string(entry.channelId) + ",\"sourceType\":\"" +
             VELMOR::AUDIO::sourceTypeName(type) +
             "\",\"generation\":" + std::to_string(channel.source ? channel.source->generation : 0) +
             ",\"muted\":" + boolText(channel.muted.load(std::memory_order_relaxed)) +
             ",\"gain\":" + IPC::formatReal(channel.gain.load(std::memory_order_relaxed));
      if (type == VELMOR::AUDIO::kSourceLiveInstrument) {
        const auto* live = static_cast<const LiveInstrumentSource*>(channel.source.get());
        out += ",\"declaredInputOffset\":" + std::to_string(live->inputChannelOffset) +
               ",\"declaredInputCount\":" + std::to_string(live->inputChannelCount) +
               ",\"inputChannelRead\":" + std::to_string(channel.inputChannelRead.load(std::memory_order_relaxed)) +
               ",\"inputChannelsAvailable\":" +
               std::to_string(channel.inputChannelsAvailable.load(std::memory_order_relaxed)) +
               ",\"inputPeak\":" + IPC::formatReal(channel.inputPeak.load(std::memory_order_relaxed));
      }
      const auto fallback = fallbackInstruments.find(entry.channelId);
      const bool has = fallback != fallbackInstruments.end() && fallback->second != nullptr;
      out += std::string(",\"hasFallbackInstrument\":") + boolText(has);
      if (has) {
        const BuiltinInstrumentIface& i = *fallback->second;
        out += ",\"fallbackActiveVoices\":" + std::to_string(i.activeVoiceCount()) +
               ",\"fallbackOutputPeakCh0\":" + IPC::formatReal(i.outputPeakCh0()) +
               ",\"fallbackOutputPeakCh1\":" + IPC::formatReal(i.outputPeakCh1()) +
               ",\"fallbackNoteOnsFed\":" + std::to_string(i.noteOnsFed()) +
               ",\"fallbackPitchBendEventsFed\":" + std::to_string(i.pitchBendEventsFed()) +
               ",\"fallbackCcEventsFed\":" + std::to_string(i.ccEventsFed()) +
               ",\"fallbackArticulationSwitchesFed\":" + std::to_string(i.articulationSwitchesFed()) +
               ",\"fallbackCurrentArticulation\":" + std::to_string(static_cast<int>(i.currentArticulation())) +
               ",\"fallbackMappedArticulations\":" + std::to_string(i.mappedArticulationCount());
      }
      out += "}";
    }
    out += "]}";
    return makeOkResult(out);
  });
}

CommandResult EngineRuntime::handleChannelSetMute(const CommandRequest& request) {
  std::uint32_t channelId = 0;
  bool muted = false;
  if (!IPC::getUintField(request.payload, "channelId", channelId)) return invalid("payload.channelId is required");
  if (!IPC::getBoolField(request.payload, "muted", muted)) return invalid("payload.muted is required");
  return executeOnControl([this, channelId, muted]() -> CommandResult {
    ChannelRegistryEntry* entry = findChannelEntry(channelId);
    if (entry == nullptr) return unknownChannel();
    entry->channel->muted.store(muted, std::memory_order_relaxed);
    logInfo("channel.set_mute", "{\"channelId\":" + std::to_string(channelId) + ",\"muted\":" + boolText(muted) + "}");
    return makeOkResult("{}");
  });
}

CommandResult EngineRuntime::handleChannelSetGain(const CommandRequest& request) {
  std::uint32_t channelId = 0;
  std::uint32_t milli = 0;
  if (!IPC::getUintField(request.payload, "channelId", channelId)) return invalid("payload.channelId is required");
  if (!IPC::getUintField(request.payload, "gainMilli", milli)) return invalid("payload.gainMilli is required");
  const float gain = static_cast<float>(std::min<std::uint32_t>(milli, 4000)) / 1000.0f;
  return executeOnControl([this, channelId, gain]() -> CommandResult {
    ChannelRegistryEntry* entry = findChannelEntry(channelId);
    if (entry == nullptr) return unknownChannel();
    entry->channel->gain.store(gain, std::memory_order_relaxed);
    logInfo("channel.set_gain",
            "{\"channelId\":" + std::to_string(channelId) + ",\"gain\":" + IPC::formatReal(gain) + "}");
    return makeOkResult("{}");
  });
}

CommandResult EngineRuntime::handleChannelSetPan(const CommandRequest& request) {
  std::uint32_t channelId = 0;
  std::int64_t milli = 0;
  if (!IPC::getUintField(request.payload, "channelId", channelId)) return invalid("payload.channelId is required");
  if (!IPC::getInt64Field(request.payload, "panMilli", milli)) return invalid("payload.panMilli is required");
  const float pan = static_cast<float>(std::clamp<std::int64_t>(milli, -1000, 1000)) / 1000.0f;
  return executeOnControl([this, channelId, pan]() -> CommandResult {
    ChannelRegistryEntry* entry = findChannelEntry(channelId);
    if (entry == nullptr) return unknownChannel();
    entry->channel->pan.store(pan, std::memory_order_relaxed);
    logInfo("channel.set_pan",
            "{\"channelId\":" + std::to_string(channelId) + ",\"pan\":" + IPC::formatReal(pan) + "}");
    return makeOkResult("{}");
  });
}

}  // namespace AUDIO_PROCESSING
