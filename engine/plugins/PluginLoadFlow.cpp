// The load of one plug-in: three steps on three threads, each stage logged.
#include <memory>
#include <mutex>
#include <thread>

#include "commands/EngineRuntime.h"
#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "plugins/PluginPath.h"
#include "plugins/UiErrorText.h"
#include "plugins/SlowLoadWatchdog.h"

namespace AUDIO_PROCESSING {
namespace {

using IPC::CommandResult;
using IPC::makeErrorResult;
using IPC::makeOkResult;

void log(const char* level, const char* event, const std::string& payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, "plugin.load", payload);
}

std::string pathPayload(const std::string& path, const std::string& rest = "") {
  return "{\"path\":\"" + IPC::escapeJson(path) + "\"" + rest + "}";
}

std::string elapsedField(std::int64_t elapsedMs) { return ",\"elapsedMs\":" + std::to_string(elapsedMs); }

// Between a waiter and its UI-thread step, which may outlive the wait: whoever
// comes second cleans up, so a late load is unloaded and never published.
struct LoadHandoff {
  std::mutex mutex;
  bool finished = false;
  bool succeeded = false;
  bool abandoned = false;
  std::string lastError;  // the processor's words for a failed load
};

}  // namespace

CommandResult EngineRuntime::loadPlugin(const std::string& path, const std::string& classId, std::uint32_t channelId,
                                        bool hasChannelId, Vst3PluginState state) {
  if (!isAbsolutePluginPath(path)) return relativePluginPathError();
  PluginLoadContext context;
  context.classId = classId;
  CommandResult begin = executeOnControl([this, &path, channelId, hasChannelId, &context] {
    return beginPluginLoadOnControl(path, channelId, hasChannelId, context);
  });
  if (!begin.ok) return begin;

  auto processor = std::make_shared<Vst3Processor>(path);
  if (!state.empty()) processor->restoreOnNextBuild(std::move(state));
  auto handoff = std::make_shared<LoadHandoff>();
  std::string whyNot;
  // The step gets its own copies: after a timed-out wait this frame is gone.
  const bool loaded = pluginUiHost.runOnUiThreadBool(
      [this, context, path, processor, handoff]() mutable {
        const bool ok = loadPluginOnUiThread(context, path, *processor);
        std::lock_guard<std::mutex> lock(handoff->mutex);
        handoff->finished = true;
        handoff->succeeded = ok;
        if (!ok) handoff->lastError = processor->diagnostics().info.lastError;
        if (!handoff->abandoned) return ok;
        // The waiter already gave up and let its reference go: tear down and free here.
        if (ok) processor->unload();
        log("warn", "plugin.load.late.unload", pathPayload(path));
        processor.reset();
        return false;
      },
      path, &whyNot);
  if (!loaded) {
    bool stillLoaded = false;
    std::string lastError;
    {
      std::lock_guard<std::mutex> lock(handoff->mutex);
      handoff->abandoned = true;
      // The step answered true just after the wait ended: it is ours to unload.
      stillLoaded = handoff->finished && handoff->succeeded;
      lastError = handoff->lastError;
    }
    if (stillLoaded) unloadOnUiThread(processor);
    // A stuck UI thread refused the step at once: its text tells the client why,
    // and that every later plug-in call would fail the same way.
    if (whyNot.rfind(kUiThreadStuckPrefix, 0) == 0) {
      log("error", "plugin.load.fail", pathPayload(path, ",\"reason\":\"" + IPC::escapeJson(whyNot) + "\""));
      return makeErrorResult("INTERNAL", whyNot, "{}");
    }
    log("error", "plugin.load.fail", pathPayload(path));
    // The plug-in's own words (a refusal, an exception it threw) go with the answer, or
    // else the UI host's, when it gave up waiting for the step.
    if (lastError.empty()) lastError = whyNot;
    return makeErrorResult("INTERNAL", "Failed to prepare/load plugin on UI thread: " + path,
                           lastError.empty() ? "{}" : "{\"lastError\":\"" + IPC::escapeJson(lastError) + "\"}");
  }

  bool published = false;
  CommandResult result = executeOnControl([this, context, path, processor, &published] {
    published = true;
    return publishLoadedPluginOnControl(context, path, processor);
  });
  // The control thread stopped before the step ran: the plug-in is still loaded.
  if (!published) unloadOnUiThread(processor);
  return result;
}

CommandResult EngineRuntime::beginPluginLoadOnControl(const std::string& path, std::uint32_t channelId,
                                                      bool hasChannelId, PluginLoadContext& context) {
  const std::uint32_t target = hasChannelId ? channelId : liveInputChannelId;
  if (target == 0 || findChannelEntry(target) == nullptr) {
    return makeErrorResult("INVALID_ARGUMENT", "Target channel is unknown", "{}");
  }
  context.channelId = target;
  context.sampleRate = static_cast<std::uint32_t>(streamConfig.sampleRate);
  context.framesPerBuffer = static_cast<std::uint32_t>(streamConfig.framesPerBuffer);
  log("info", "plugin.load.start",
      pathPayload(path, ",\"channelId\":" + std::to_string(context.channelId) +
                            ",\"sampleRate\":" + std::to_string(context.sampleRate) + ",\"framesPerBuffer\":" +
                            std::to_string(context.framesPerBuffer) + ",\"inputChannels\":2,\"outputChannels\":2" +
                            ",\"classId\":\"" + IPC::escapeJson(context.classId) + "\""));
  return makeOkResult("{}");
}

bool EngineRuntime::loadPluginOnUiThread(const PluginLoadContext& context, const std::string& path,
                                         Vst3Processor& processor) {
  log("info", "plugin.load.prepare.start", pathPayload(path));
  if (!processor.prepare(static_cast<double>(context.sampleRate), static_cast<std::int32_t>(context.framesPerBuffer), 2,
                         2)) {
    log("error", "plugin.load.prepare.fail", pathPayload(path));
    return false;
  }
  log("info", "plugin.load.prepare.done", pathPayload(path));
  log("info", "plugin.load.module.start", pathPayload(path));

  SlowLoadWatchdog watchdog;
  watchdog.startedAt = steadyNowNs();
  watchdog.blocksAtStart = processingClient.blocksRendered.load(std::memory_order_relaxed);
  std::thread watcher;
  try {
    watcher =
        std::thread([&] { runSlowLoadWatchdog(watchdog, path, slowLoadThresholds, processingClient.blocksRendered); });
  } catch (const std::system_error&) {
    // Without a thread to spare the load goes on unwatched.
    log("warn", "plugin.load.watchdog.unavailable", pathPayload(path));
  }
  const std::int64_t startedAt = watchdog.startedAt;
  const bool ok = processor.load(
      path, [this, &path, startedAt](Vst3Processor::LoadStage stage) { onPluginLoadStage(stage, path, startedAt); },
      context.classId);
  {
    std::lock_guard<std::mutex> lock(watchdog.mutex);
    watchdog.done = true;
  }
  watchdog.wake.notify_all();
  if (watcher.joinable()) watcher.join();

  const std::int64_t elapsedMs = elapsedMsSince(watchdog.startedAt);
  if (ok) {
    log("info", "plugin.load.instance.done", pathPayload(path, elapsedField(elapsedMs)));
  } else {
    log("error", "plugin.load.instance.fail",
        pathPayload(path, elapsedField(elapsedMs) + ",\"lastError\":\"" +
                              IPC::escapeJson(processor.diagnostics().info.lastError) + "\""));
  }
  return ok;
}

void EngineRuntime::onPluginLoadStage(Vst3Processor::LoadStage, const std::string& path, std::int64_t startedAt) {
  log("info", "plugin.load.module.done", pathPayload(path, elapsedField(elapsedMsSince(startedAt))));
}

}  // namespace AUDIO_PROCESSING
