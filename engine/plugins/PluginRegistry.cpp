// The hosted-plug-in registry as the plug-in commands address it.
#include "commands/EngineRuntime.h"

namespace AUDIO_PROCESSING {

HostedPlugin* EngineRuntime::occupiedHostedPlugin(std::uint32_t index) {
  if (index >= hostedPlugins.size() || !hostedPlugins[index].occupied()) return nullptr;
  return &hostedPlugins[index];
}

bool EngineRuntime::channelHasVstInstrument(std::uint32_t channelId) const {
  // The enabled flag does not count: a disabled instrument still owns its channel.
  for (const auto& plugin : hostedPlugins) {
    if (plugin.occupied() && plugin.channelId == channelId && plugin.isInstrument) return true;
  }
  return false;
}

std::string EngineRuntime::unloadOnUiThread(const std::shared_ptr<Vst3Processor>& processor) {
  if (!processor) return {};
  std::string whyNot;
  if (pluginUiHost.runOnUiThreadBool([processor] { return processor->unload(); }, processor->label(), &whyNot)) {
    return {};
  }
  if (!whyNot.empty()) return whyNot;  // the unload did not run (in time)
  // It ran and refused: the audio thread is still inside the plug-in.
  return stuckProcessingText(processor->label());
}

std::string stuckProcessingText(const std::string& pluginPath) {
  return "Plugin did not return from its audio processing within " + std::to_string(kProcessingLeaveWait.count()) +
         " ms, so it stays loaded: " + pluginPath;
}

}  // namespace AUDIO_PROCESSING
