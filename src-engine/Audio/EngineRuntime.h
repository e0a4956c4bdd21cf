#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ControlExecutor.h"
#include "Devices/PlatformAdapter.h"
#include "Devices/Stream.h"
#include "IPC/CommandRouter.h"
#include "Plugins/PluginLoadExecutor.h"
#include "Plugins/PluginUiHost.h"

namespace AUDIO_PROCESSING {

class Vst3Processor;
struct Channel;

// The engine's one central object: owns every long-lived part, starts the
// threads in a fixed order and stops them in a fixed order.
class alignas(64) EngineRuntime {
 public:
  explicit EngineRuntime(std::unique_ptr<PlatformAdapterIface> adapter);
  ~EngineRuntime();
  EngineRuntime(const EngineRuntime&) = delete;
  EngineRuntime& operator=(const EngineRuntime&) = delete;

  bool initialize();
  void shutdown();
  void registerJsonCommands(IPC::CommandRouter& router);
  IPC::CommandResult executeOnControl(ControlExecutor::Task task);

  // Command bodies and handlers.
  IPC::CommandResult handleStatus();
  IPC::CommandResult handleOpen();
  IPC::CommandResult handleStart();
  IPC::CommandResult handleStop();
  IPC::CommandResult handleClose();
  IPC::CommandResult handlePluginLoad(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginLoadBegin(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginLoadStatus(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginLoadResult(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginDiagnostics();
  IPC::CommandResult handlePluginIndexed(const char* command, std::uint32_t index);
  IPC::CommandResult handlePluginUiOpen(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginUiClose();
  IPC::CommandResult handleLiveInputSet(const char* command, const IPC::CommandRequest& request);

  // The load of one plug-in onto a channel (the live-input channel when none is given).
  IPC::CommandResult loadPlugin(const std::string& path, std::uint32_t channelId, bool hasChannelId);

  struct HostedPlugin {
    Vst3Processor* processor = nullptr;
    std::uint32_t channelId = 0;
  };
  struct ChannelRegistryEntry {
    std::uint32_t channelId = 0;
    Channel* channel = nullptr;
    std::uint8_t sourceType = 0;
  };

  // Members, in the order they are built.
  std::unique_ptr<PlatformAdapterIface> platformAdapter;
  std::unique_ptr<Stream> stream;
  ControlExecutor controlExecutor;
  PluginUiHost pluginUiHost;
  PluginLoadExecutor pluginLoadExecutor;
  StreamConfig streamConfig;
  std::vector<HostedPlugin> hostedPlugins;
  std::unordered_map<std::uint32_t, std::string> instrumentSpecs;
  std::vector<ChannelRegistryEntry> channelRegistry;
  std::uint32_t nextChannelId = 1;
  std::uint32_t liveInputChannelId = 0;
};

// The runtime commands in registration order, with their classes.
struct RuntimeCommandSpec {
  const char* name;
  IPC::CommandClass commandClass;
};
const std::vector<RuntimeCommandSpec>& runtimeCommandTable();

}  // namespace AUDIO_PROCESSING
