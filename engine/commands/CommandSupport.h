// What every command handler file starts from: the runtime whose members the
// handlers are, the protocol's request and result helpers, and the one way a
// handler writes to the engine log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/EngineRuntime.h"
#include "ipc/CommandResult.h"
#include "ipc/Protocol.h"
#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "plugins/Vst3PluginState.h"

namespace AUDIO_PROCESSING {

using IPC::CommandRequest;
using IPC::CommandResult;
using IPC::makeErrorResult;
using IPC::makeOkResult;

// One record on the engine channel: `command` is the request it belongs to
// (empty for work no request started).
inline void logCommand(std::string_view level, std::string_view event, std::string_view command,
                       std::string_view payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, command, payload);
}

// The answer to a request whose payload lacks or misreads a field.
inline CommandResult invalid(std::string_view message) {
  return makeErrorResult("INVALID_ARGUMENT", std::string(message), "{}");
}

// The optional "componentState" and "controllerState" (base64) of a request,
// or the refusal to answer with.
std::optional<CommandResult> readPluginState(const CommandRequest& request, Vst3PluginState& state);

inline void logCommandInfo(std::string_view event, std::string_view command, std::string_view payload) {
  logCommand("info", event, command, payload);
}

}  // namespace AUDIO_PROCESSING
