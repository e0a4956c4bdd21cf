// plugin.diagnostics, plugin.enable, plugin.disable and plugin.remove: the
// commands on plug-ins already hosted, addressed by their registry index.
// Every body runs on the control thread, which alone touches the registry.
#include "audio/channels/PlaybackSource.h"
#include "commands/CommandSupport.h"
#include "plugins/Vst3DiagnosticsJson.h"

namespace AUDIO_PROCESSING {

namespace {

std::string indexPayload(std::uint32_t index) { return "{\"index\":" + std::to_string(index) + "}"; }

std::string failPayload(std::uint32_t index, const std::string& reason) {
  return "{\"index\":" + std::to_string(index) + ",\"reason\":\"" + IPC::escapeJson(reason) + "\"}";
}

CommandResult outOfRange() { return makeErrorResult("INVALID_ARGUMENT", "Plugin index is out of range", "{}"); }

CommandResult switchPlugin(EngineRuntime& rt, const char* command, std::uint32_t index, bool enabled) {
  const std::string name = command;
  logCommand("info", name + ".start", command, indexPayload(index));
  HostedPlugin* plugin = rt.occupiedHostedPlugin(index);
  if (plugin == nullptr) return outOfRange();
  // The audio thread reads the flag in its next processing call; the instance
  // and its parameters stay as they are.
  plugin->processor->setEnabled(enabled);
  logCommand("info", name + ".done", command, indexPayload(index));
  return makeOkResult("{}");
}

}  // namespace

CommandResult EngineRuntime::handlePluginDiagnostics() {
  std::string out = "{\"plugins\":[";
  bool first = true;
  for (std::size_t i = 0; i < hostedPlugins.size(); ++i) {
    const HostedPlugin& plugin = hostedPlugins[i];
    if (!plugin.occupied()) continue;
    if (!first) out += ",";
    first = false;
    out += vst3DiagnosticsJson(static_cast<std::uint32_t>(i), plugin.channelId, plugin.processor->diagnostics());
  }
  return makeOkResult(out + "]}");
}

CommandResult EngineRuntime::handlePluginEnable(std::uint32_t index) {
  return switchPlugin(*this, "plugin.enable", index, true);
}

CommandResult EngineRuntime::handlePluginDisable(std::uint32_t index) {
  return switchPlugin(*this, "plugin.disable", index, false);
}

std::string EngineRuntime::closeAndUnloadOnUiThread(const std::shared_ptr<Vst3Processor>& processor) {
  // Failures leave the processor where it is: a late close or unload may still
  // reach it, so nothing may free it. A close that did not run answers its own
  // text; an unload after it would only add the stuck thread's.
  if (!pluginUiHost.closeEditorForProcessor(*processor)) {
    const std::string words = pluginUiHost.lastError();
    return words.empty() ? std::string("Plugin UI thread is not running") : words;
  }
  return unloadOnUiThread(processor);
}

CommandResult EngineRuntime::handlePluginRemove(std::uint32_t index) {
  const char* command = "plugin.remove";
  logCommand("info", "plugin.remove.start", command, indexPayload(index));
  HostedPlugin* plugin = occupiedHostedPlugin(index);
  if (plugin == nullptr) return outOfRange();
  const std::uint32_t channelId = plugin->channelId;
  const std::string failure = closeAndUnloadOnUiThread(plugin->processor);
  if (!failure.empty()) {
    logCommand("error", "plugin.remove.fail", command, failPayload(index, failure));
    return makeErrorResult("INTERNAL", failure, "{}");
  }
  ChannelCommand detach;
  detach.type = ChannelCommand::DetachProcessor;
  detach.channelId = channelId;
  detach.processorKey = plugin->detachKey();
  if (!tryPushChannelCommand(channelCommandQueue, detach)) {
    // The unloaded processor stays in the chain, silent; a repeated remove detaches it.
    logCommand("error", "plugin.remove.fail", command, failPayload(index, "channel command queue is full"));
    return makeErrorResult("BUSY", "Channel command queue is full", "{}");
  }
  plugin->clear();
  const ChannelRegistryEntry* entry = findChannelEntry(channelId);
  if (entry != nullptr && entry->sourceType == VELMOR::AUDIO::kSourceMidiTabTrack &&
      !channelHasVstInstrument(channelId)) {
    // At the front again, so that the score's MIDI reaches it; does nothing while
    // the channel still has its built-in instrument (an effect was removed).
    const auto remembered = instrumentSpecs.find(channelId);
    installFallbackInstrument(channelId, true,
                              remembered != instrumentSpecs.end() ? remembered->second : kDefaultInstrumentSpec);
  }
  logCommand("info", "plugin.remove.done", command, indexPayload(index));
  return makeOkResult("{}");
}

}  // namespace AUDIO_PROCESSING
