#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "ipc/CommandResult.h"
#include "Stream.h"

namespace IPC {
class CommandRouter;
}

namespace AUDIO_PROCESSING {

using ControlTask = std::function<IPC::CommandResult()>;
// Runs a task on the control thread and returns its result.
using RunOnControl = std::function<IPC::CommandResult(ControlTask)>;

// The engine's seam to the audio platform of the build target.
class PlatformAdapterIface {
 public:
  virtual ~PlatformAdapterIface() = default;
  virtual int deviceBackendKind() = 0;
  virtual void printUsage(std::ostream& out) = 0;
  virtual bool handleConsoleCommand(const std::string& command, std::istream& args, std::ostream& out, Stream& stream,
                                    StreamConfig& config) = 0;
  virtual IPC::CommandResult validateStreamConfig(const StreamConfig& config) = 0;
  virtual void registerJsonCommands(IPC::CommandRouter& router, Stream& stream, StreamConfig& config,
                                    RunOnControl runOnControl) = 0;
};

// The adapter of this build; never empty here.
std::unique_ptr<PlatformAdapterIface> createPlatformAdapter();

}  // namespace AUDIO_PROCESSING
