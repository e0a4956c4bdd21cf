// The live-input gain, pan and mute commands.
#include <algorithm>

#include "EngineRuntime.h"
#include "IPC/JsonText.h"
#include "IPC/Log.h"

namespace AUDIO_PROCESSING {

// Checks the payload field in the caller and answers INVALID_ARGUMENT before anything is handed to
// executeOnControl. A command name that is neither gain nor pan takes the mute branch, so the
// caller must pass only these three.
IPC::CommandResult EngineRuntime::handleLiveInputSet(const char* command, const IPC::CommandRequest& request) {
  const std::string cmd = command;
  std::string logged;  // what the gain command logs before it looks for the channel
  if (cmd == "engine.input_gain.set") {
    std::uint32_t milli = 0;
    if (!IPC::getUintField(request.payload, "gainMilli", milli)) {
      return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.gainMilli is required", "{}");
    }
    // Capped before the conversion, so 1500 becomes 1.5 and 9000 becomes 4.0.
    const float gain = static_cast<float>(std::min<std::uint32_t>(milli, 4000)) / 1000.0f;
    logged = "{\"gain\":" + IPC::formatReal(gain) + "}";
  } else if (cmd == "engine.input_pan.set") {
    std::int64_t milli = 0;
    if (!IPC::getInt64Field(request.payload, "panMilli", milli)) {
      return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.panMilli is required", "{}");
    }
  } else {
    bool muted = false;
    if (!IPC::getBoolField(request.payload, "muted", muted)) {
      return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.muted is required", "{}");
    }
  }
  // The command name and log text are captured as copies, so the task does not depend on the
  // request or the command pointer.
  return executeOnControl([this, cmd, logged]() -> IPC::CommandResult {
    // Only the gain command fills this text; it is logged even when the channel lookup then fails.
    if (!logged.empty()) IPC::writeLogLine(IPC::LogChannel::engine, "info", cmd, cmd, logged);
    const auto it = std::find_if(channelRegistry.begin(), channelRegistry.end(),
                                 [this](const ChannelRegistryEntry& e) { return e.channelId == liveInputChannelId; });
    if (it == channelRegistry.end() || it->channel == nullptr) {
      return IPC::makeErrorResult("INTERNAL", "Live instrument channel is not available", "{}");
    }
    // Storing into the channel record comes with the channels themselves.
    return IPC::makeErrorResult("INTERNAL", cmd + " is not available in this engine build", "{}");
  });
}

}  // namespace AUDIO_PROCESSING
