// The plug-in load commands and their jobs.
#include <memory>
#include <optional>

#include "commands/CommandSupport.h"
#include "ipc/JsonUnicodeText.h"
#include "plugins/PluginPath.h"

namespace AUDIO_PROCESSING {

namespace {

std::string pathPayload(const std::string& path, const std::string& classId) {
  return "{\"path\":\"" + IPC::escapeJson(path) + "\",\"classId\":\"" + IPC::escapeJson(classId) + "\"}";
}

// The path and the class of a load request, or the refusal to answer with. Paths
// outside ASCII may come \u-escaped, as JSON writers are free to send them.
std::optional<CommandResult> readTarget(const CommandRequest& request, std::string& path, std::string& classId) {
  if (!IPC::getUnicodeStringField(request.payload, "path", path) || path.empty()) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.path is required", "{}");
  }
  if (!isAbsolutePluginPath(path)) return relativePluginPathError();
  // No class named (or an empty one): the module's first audio class that loads.
  if (IPC::hasJsonField(request.payload, "classId") &&
      !IPC::getUnicodeStringField(request.payload, "classId", classId)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.classId must be a string", "{}");
  }
  return std::nullopt;
}

}  // namespace

CommandResult EngineRuntime::handlePluginLoad(const CommandRequest& request) {
  std::string path;
  std::string classId;
  if (auto refusal = readTarget(request, path, classId)) return *refusal;
  std::uint32_t channelId = 0;
  const bool hasChannelId = IPC::getUintField(request.payload, "channelId", channelId);
  Vst3PluginState state;
  if (auto refusal = readPluginState(request, state)) return *refusal;
  logCommand("info", "plugin.load.requested", "plugin.load", pathPayload(path, classId));
  return loadPlugin(path, classId, channelId, hasChannelId, std::move(state));
}

CommandResult EngineRuntime::handlePluginLoadBegin(const CommandRequest& request) {
  std::string path;
  std::string classId;
  if (auto refusal = readTarget(request, path, classId)) return *refusal;
  std::uint32_t channelId = 0;
  const bool hasChannelId = IPC::getUintField(request.payload, "channelId", channelId);
  auto state = std::make_shared<Vst3PluginState>();
  if (auto refusal = readPluginState(request, *state)) return *refusal;
  const std::uint32_t jobId = pluginLoadExecutor.submit([this, path, classId, channelId, hasChannelId, state] {
    return loadPlugin(path, classId, channelId, hasChannelId, std::move(*state));
  });
  if (jobId == 0) return makeErrorResult("BUSY", "Plugin load executor is not running", "{}");
  logCommand("info", "plugin.load.job.begin", "plugin.load.begin",
             "{\"path\":\"" + IPC::escapeJson(path) + "\",\"classId\":\"" + IPC::escapeJson(classId) +
                 "\",\"jobId\":" + std::to_string(jobId) + "}");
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
    case PluginLoadExecutor::TakeOutcome::Taken: break;
  }
  return result;
}

}  // namespace AUDIO_PROCESSING
