// The hosted-plug-in registry as the plug-in commands address it.
#include "EngineRuntime.h"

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

bool EngineRuntime::unloadOnUiThread(const std::shared_ptr<Vst3Processor>& processor) {
  if (!processor) return true;
  return pluginUiHost.runOnUiThreadBool([processor] {
    processor->unload();
    return true;
  });
}

}  // namespace AUDIO_PROCESSING
