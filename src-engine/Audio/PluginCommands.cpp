// The plug-in load commands and their jobs.
#include "EngineRuntime.h"
#include "IPC/JsonText.h"
#include "IPC/Log.h"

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

// An empty path counts as missing, so both load commands refuse it the same way.
bool readPath(const CommandRequest& request, std::string& path) {
  return IPC::getStringField(request.payload, "path", path) && !path.empty();
}

}  // namespace

// Shared by the direct command and the background job, so both report the same errors. The target
// channel is checked first through executeOnControl, and a failure there is returned before the
// path is used or logged.
CommandResult EngineRuntime::loadPlugin(const std::string& path, std::uint32_t channelId, bool hasChannelId) {
  CommandResult begin = executeOnControl([this, channelId, hasChannelId]() -> CommandResult {
    // Without a channel id the live input channel is the target; it is read inside the task, along
    // with the registry.
    const std::uint32_t target = hasChannelId ? channelId : liveInputChannelId;
    for (const auto& entry : channelRegistry) {
      if (entry.channelId == target) return makeOkResult("{}");
    }
    return makeErrorResult("INVALID_ARGUMENT", "Target channel is unknown", "{}");
  });
  if (!begin.ok) return begin;
  // There is no VST3 module host in this build: the UI-thread step cannot load anything.
  log("error", "plugin.load.fail", "plugin.load", pathPayload(path));
  return makeErrorResult("INTERNAL", "Failed to prepare/load plugin on UI thread: " + path, "{}");
}

// Runs loadPlugin in the caller, so the reply carries its result directly; the request is logged
// even if the channel is then refused.
CommandResult EngineRuntime::handlePluginLoad(const CommandRequest& request) {
  std::string path;
  if (!readPath(request, path)) return makeErrorResult("INVALID_ARGUMENT", "payload.path is required", "{}");
  std::uint32_t channelId = 0;
  // Failing to read channelId is no error: it selects the default channel.
  const bool hasChannelId = IPC::getUintField(request.payload, "channelId", channelId);
  log("info", "plugin.load.requested", "plugin.load", pathPayload(path));
  return loadPlugin(path, channelId, hasChannelId);
}

// Only the path is checked here; an unknown channel shows up later, in the job's own result.
CommandResult EngineRuntime::handlePluginLoadBegin(const CommandRequest& request) {
  std::string path;
  if (!readPath(request, path)) return makeErrorResult("INVALID_ARGUMENT", "payload.path is required", "{}");
  std::uint32_t channelId = 0;
  const bool hasChannelId = IPC::getUintField(request.payload, "channelId", channelId);
  // The job gets copies of the path and channel because it may run after this request is gone; the
  // engine itself is shared and must outlive the job.
  const std::uint32_t jobId = pluginLoadExecutor.submit(
      [this, path, channelId, hasChannelId] { return loadPlugin(path, channelId, hasChannelId); });
  if (jobId == 0) return makeErrorResult("BUSY", "Plugin load executor is not running", "{}");
  // Logged after the submit because the line needs the id, so the job's own lines may come first.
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
  // The job's result is passed on unchanged, so a failed load arrives as its own error rather than
  // as a job error.
  return result;
}

}  // namespace AUDIO_PROCESSING
