// engine.status, engine.open, engine.start, engine.stop and engine.close.
#include "EngineRuntime.h"
#include "IPC/JsonText.h"
#include "IPC/Log.h"

namespace AUDIO_PROCESSING {
namespace {

void logInfo(const char* event, const char* command, const std::string& payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, "info", event, command, payload);
}

const char* boolText(bool b) { return b ? "true" : "false"; }
// The cast makes a negative value print as its unsigned counterpart: -1 becomes 4294967295.
std::string u32(std::int32_t v) { return std::to_string(static_cast<std::uint32_t>(v)); }

// The device's own words for a failed open or start, so that the user learns what is missing.
std::string failureDetails(const Stream* stream) {
  // A null stream or an empty message gives {}, so the details are a JSON object either way.
  const std::string words = stream != nullptr ? stream->lastError() : std::string();
  return words.empty() ? "{}" : "{\"lastError\":\"" + IPC::escapeJson(words) + "\"}";
}

}  // namespace

// Works without a stream: the three flags are then false, while the rate and buffer size still
// come from streamConfig, which handleOpen updates to what the device gave.
IPC::CommandResult EngineRuntime::handleStatus() {
  const bool initialized = stream && stream->isInitialized();
  const bool open = stream && stream->isOpen();
  const bool started = stream && stream->isStarted();
  return IPC::makeOkResult(std::string("{\"initialized\":") + boolText(initialized) + ",\"open\":" + boolText(open) +
                           ",\"started\":" + boolText(started) + ",\"sampleRate\":" + u32(streamConfig.sampleRate) +
                           ",\"framesPerBuffer\":" + u32(streamConfig.framesPerBuffer) + ",\"inputChannels\":" +
                           u32(streamConfig.inputCount) + ",\"outputChannels\":" + u32(streamConfig.outputCount) + "}");
}

// The order matters: validate, open, adopt the effective settings, then prepare everything for
// them. Preparing earlier would use the requested rate, which may differ from the real one.
IPC::CommandResult EngineRuntime::handleOpen() {
  logInfo("engine.open", "engine.open", "{}");
  IPC::CommandResult verdict = platformAdapter->validateStreamConfig(streamConfig);
  if (!verdict.ok) return verdict;
  if (!stream || !stream->open(streamConfig, &processingClient)) {
    return IPC::makeErrorResult("INTERNAL", "Failed to open stream", failureDetails(stream.get()));
  }
  const std::int32_t effectiveRate = stream->sampleRate();
  const std::int32_t frames = stream->framesPerBuffer();
  // 0 means the stream reports no value, so it neither warns nor replaces the request.
  if ((effectiveRate != 0 && effectiveRate != streamConfig.sampleRate) ||
      (frames != 0 && frames != streamConfig.framesPerBuffer)) {
    IPC::writeLogLine(IPC::LogChannel::engine, "warn", "engine.open.effective_config_adopted", "engine.open",
                      "{\"requestedSampleRate\":" + u32(streamConfig.sampleRate) + ",\"effectiveSampleRate\":" +
                          u32(effectiveRate) + ",\"requestedFramesPerBuffer\":" + u32(streamConfig.framesPerBuffer) +
                          ",\"effectiveFramesPerBuffer\":" + u32(frames) + "}");
  }
  if (effectiveRate != 0) streamConfig.sampleRate = effectiveRate;
  if (frames != 0) streamConfig.framesPerBuffer = frames;
  // The stream is open but not started: no audio block overlaps the re-preparation.
  const double rate = static_cast<double>(streamConfig.sampleRate);
  transport.prepare(rate);
  metronome.prepare(rate);
  unsigned reprepared = 0;
  // An instrument that fails to prepare is left out of the count, but the open still succeeds.
  for (auto& [channelId, instrument] : fallbackInstruments) {
    if (instrument != nullptr && instrument->prepare(rate, streamConfig.framesPerBuffer, 2, 2)) ++reprepared;
  }
  // Hosted plug-ins rebuild their instances for the new settings on their own
  // thread, with no editor left showing an instance that is about to go.
  const std::int32_t blockFrames = streamConfig.framesPerBuffer;
  for (HostedPlugin& plugin : hostedPlugins) {
    if (!plugin.occupied()) continue;
    // The shared pointer is copied into the UI task, so the processor survives even if the task
    // outlasts the wait for it. An occupied slot must hold a processor, since it is dereferenced
    // next.
    const std::shared_ptr<Vst3Processor> processor = plugin.processor;
    pluginUiHost.closeEditorForProcessor(*processor);
    // A time-out on the UI thread gives false like a failed prepare, and either one only lowers
    // the count.
    if (pluginUiHost.runOnUiThreadBool(
            [processor, rate, blockFrames] { return processor->prepare(rate, blockFrames, 2, 2); })) {
      ++reprepared;
    }
  }
  const std::string reply = "{\"sampleRate\":" + u32(streamConfig.sampleRate) + ",\"framesPerBuffer\":" +
                            u32(streamConfig.framesPerBuffer) +
                            ",\"repreparedProcessors\":" + std::to_string(reprepared) + "}";
  logInfo("engine.open.reprepared", "engine.open", reply);
  return IPC::makeOkResult(reply);
}

IPC::CommandResult EngineRuntime::handleStart() {
  logInfo("engine.start", "engine.start", "{}");
  // A missing stream and a failed start give the same error code and message.
  if (!stream || !stream->start()) {
    return IPC::makeErrorResult("INTERNAL", "Failed to start stream", failureDetails(stream.get()));
  }
  return IPC::makeOkResult("{}");
}

IPC::CommandResult EngineRuntime::handleStop() {
  logInfo("engine.stop", "engine.stop", "{}");
  // With no stream there is nothing to stop, and the command still succeeds.
  if (stream) stream->stop();
  return IPC::makeOkResult("{}");
}

IPC::CommandResult EngineRuntime::handleClose() {
  logInfo("engine.close", "engine.close", "{}");
  // Like stop, this succeeds with no stream; streamConfig is left as it was, so status keeps
  // reporting the last settings.
  if (stream) stream->close();
  return IPC::makeOkResult("{}");
}

}  // namespace AUDIO_PROCESSING
