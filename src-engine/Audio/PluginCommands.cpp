// The plug-in commands as far as the runtime serves them: the load jobs, the
// hosted-plug-in registry and the editor commands.
#include <optional>

#include "EngineRuntime.h"
#include "IPC/JsonText.h"
#include "IPC/Log.h"
#include "PluginPath.h"

namespace AUDIO_PROCESSING {
namespace {

using IPC::CommandRequest;
using IPC::CommandResult;
using IPC::makeErrorResult;
using IPC::makeOkResult;

void log(const char* level, const char* event, const char* command, const std::string& payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, command, payload);
}

std::string pathPayload(const std::string& path) { return "{\"path\":\"" + IPC::escapeJson(path) + "\"}"; }

// The path of a load request, or the refusal to answer with.
std::optional<CommandResult> readPath(const CommandRequest& request, std::string& path) {
  if (!IPC::getStringField(request.payload, "path", path) || path.empty()) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.path is required", "{}");
  }
  if (!isAbsolutePluginPath(path)) return relativePluginPathError();
  return std::nullopt;
}

}  // namespace

CommandResult EngineRuntime::handlePluginLoad(const CommandRequest& request) {
  std::string path;
  if (auto refusal = readPath(request, path)) return *refusal;
  std::uint32_t channelId = 0;
  const bool hasChannelId = IPC::getUintField(request.payload, "channelId", channelId);
  log("info", "plugin.load.requested", "plugin.load", pathPayload(path));
  return loadPlugin(path, channelId, hasChannelId);
}

CommandResult EngineRuntime::handlePluginLoadBegin(const CommandRequest& request) {
  std::string path;
  if (auto refusal = readPath(request, path)) return *refusal;
  std::uint32_t channelId = 0;
  const bool hasChannelId = IPC::getUintField(request.payload, "channelId", channelId);
  const std::uint32_t jobId = pluginLoadExecutor.submit(
      [this, path, channelId, hasChannelId] { return loadPlugin(path, channelId, hasChannelId); });
  if (jobId == 0) return makeErrorResult("BUSY", "Plugin load executor is not running", "{}");
  log("info", "plugin.load.job.begin", "plugin.load.begin",
      "{\"path\":\"" + IPC::escapeJson(path) + "\",\"jobId\":" + std::to_string(jobId) + "}");
  return makeOkResult("{\"jobId\":" + std::to_string(jobId) + "}");
}

CommandResult EngineRuntime::handlePluginLoadStatus(const CommandRequest& request) {
  std::uint32_t jobId = 0;
  if (!IPC::getUintField(request.payload, "jobId", jobId)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.jobId is required", "{}");
  }
  std::string state;
  if (!pluginLoadExecutor.jobState(jobId, state)) {
    return makeErrorResult("NOT_FOUND", "Unknown plugin load job id", "{}");
  }
  return makeOkResult("{\"state\":\"" + state + "\"}");
}

CommandResult EngineRuntime::handlePluginLoadResult(const CommandRequest& request) {
  std::uint32_t jobId = 0;
  if (!IPC::getUintField(request.payload, "jobId", jobId)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.jobId is required", "{}");
  }
  CommandResult result;
  switch (pluginLoadExecutor.takeResult(jobId, result)) {
    case PluginLoadExecutor::TakeOutcome::NoSuchJob:
      return makeErrorResult("NOT_FOUND", "Unknown plugin load job id", "{}");
    case PluginLoadExecutor::TakeOutcome::NotFinished:
      return makeErrorResult("CONFLICT", "Plugin load job has not finished", "{}");
    case PluginLoadExecutor::TakeOutcome::Taken:
      break;
  }
  return result;
}

CommandResult EngineRuntime::handlePluginDiagnostics() {
  // One diagnostics object per hosted plug-in; none can be hosted in this build.
  return makeOkResult("{\"plugins\":[]}");
}

CommandResult EngineRuntime::handlePluginIndexed(const char* command, std::uint32_t index) {
  const std::string cmd = command;
  if (cmd == "plugin.ui.focus") {
    log("info", "plugin.ui.focus.start", command, "{\"index\":" + std::to_string(index) + "}");
  }
  if (index >= hostedPlugins.size() || hostedPlugins[index].processor == nullptr) {
    return makeErrorResult("INVALID_ARGUMENT", "Plugin index is out of range", "{}");
  }
  return makeErrorResult("INTERNAL", cmd + " is not available in this engine build", "{}");
}

CommandResult EngineRuntime::handlePluginUiOpen(const CommandRequest& request) {
  auto readSigned = [&](const char* name, std::int32_t fallback) {
    std::uint32_t v = 0;
    return IPC::getUintField(request.payload, name, v) ? static_cast<std::int32_t>(v) : fallback;
  };
  const std::int32_t index = readSigned("index", 0);
  const std::int32_t x = readSigned("x", -1);
  const std::int32_t y = readSigned("y", -1);
  const std::int32_t panelWidth = readSigned("panel_width", 0);
  const std::int32_t panelHeight = readSigned("panel_height", 0);
  return executeOnControl([=, this]() -> CommandResult {
    log("info", "plugin.ui.open.start", "plugin.ui.open",
        "{\"index\":" + std::to_string(static_cast<std::uint32_t>(index)) + ",\"x\":" + std::to_string(x) +
            ",\"y\":" + std::to_string(y) + ",\"panelWidth\":" + std::to_string(panelWidth) +
            ",\"panelHeight\":" + std::to_string(panelHeight) + "}");
    const auto slot = static_cast<std::uint32_t>(index);
    if (slot >= hostedPlugins.size() || hostedPlugins[slot].processor == nullptr) {
      return makeErrorResult("INVALID_ARGUMENT", "Plugin index is out of range", "{}");
    }
    return makeErrorResult("INTERNAL", "Failed to open plugin UI", "{}");
  });
}

CommandResult EngineRuntime::handlePluginUiClose() {
  log("info", "plugin.ui.close.start", "plugin.ui.close", "{}");
  pluginUiHost.closeEditor();
  log("info", "plugin.ui.close.done", "plugin.ui.close", "{}");
  return makeOkResult("{}");
}

}  // namespace AUDIO_PROCESSING
