#pragma once

#include <vector>

#include "PlatformAdapter.h"

namespace AUDIO_PROCESSING {

// Selects the ASIO-style backend, requires a driver name before a stream opens,
// keeps the driver list last enumerated and adds the nine driver commands.
class LinuxPlatformAdapter final : public PlatformAdapterIface {
 public:
  int deviceBackendKind() override { return kAsioBackend; }
  void printUsage(std::ostream& out) override;
  bool handleConsoleCommand(const std::string& command, std::istream& args, std::ostream& out, Stream& stream,
                            StreamConfig& config) override;
  IPC::CommandResult validateStreamConfig(const StreamConfig& config) override;
  void registerJsonCommands(IPC::CommandRouter& router, Stream& stream, StreamConfig& config,
                            RunOnControl runOnControl) override;

  // Bodies of the driver commands; they run on the control thread.
  IPC::CommandResult getDriversInfo(const char* command, Stream& stream);
  IPC::CommandResult refreshAudioConfig(Stream& stream);
  IPC::CommandResult getDriverDetails(const std::string& payload, Stream& stream, StreamConfig& config);
  IPC::CommandResult applyDriverConfig(const std::string& payload, Stream& stream, StreamConfig& config);
  IPC::CommandResult selectDriver(const std::string& payload, Stream& stream, StreamConfig& config);
  IPC::CommandResult listChannels(const std::string& payload, Stream& stream);
  IPC::CommandResult selectChannel(bool input, const std::string& payload, Stream& stream, StreamConfig& config);

  const std::vector<DeviceInfo>& driverCache() const { return driverCache_; }

 private:
  void fillCacheIfEmpty(Stream& stream);

  std::vector<DeviceInfo> driverCache_;
};

}  // namespace AUDIO_PROCESSING
