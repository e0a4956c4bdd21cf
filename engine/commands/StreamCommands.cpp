// engine.status, engine.open, engine.start, engine.stop and engine.close.
#include <charconv>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }
std::string u32(std::int32_t v) { return std::to_string(static_cast<std::uint32_t>(v)); }
void appendU32(std::string& out, std::int32_t v) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(v));
  out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// The device's own words for a failed open or start, so that the user learns what is missing.
std::string failureDetails(const Stream* stream) {
  const std::string words = stream != nullptr ? stream->lastError() : std::string();
  return words.empty() ? "{}" : "{\"lastError\":\"" + IPC::escapeJson(words) + "\"}";
}

}  // namespace

std::string EngineRuntime::audioStallText() {
  const std::string stall = stream ? stream->stallText() : std::string();
  if (stall.empty()) return stall;
  // The plug-ins a processing call is inside of right now are where it is stuck.
  std::string inside;
  for (std::size_t i = 0; i < hostedPlugins.size(); ++i) {
    const HostedPlugin& plugin = hostedPlugins[i];
    if (!plugin.occupied() || !plugin.processor->processingInside()) continue;
    inside += (inside.empty() ? "" : ", ") + plugin.path + " (index " + std::to_string(i) + ")";
  }
  return inside.empty() ? stall : stall + "; inside plug-in " + inside;
}

void EngineRuntime::noteAudioStall(const char* command) {
  const std::string stall = audioStallText();
  if (stall.empty() || audioStallLogged_) return;
  audioStallLogged_ = true;
  logCommand("error", "audio.thread.stuck", command, "{\"lastError\":\"" + IPC::escapeJson(stall) + "\"}");
}

void EngineRuntime::settleAudioSide() {
  if (!stream || stream->isStarted() || !stream->stallText().empty()) return;
  idleIntake.takeBack();
}

IPC::CommandResult EngineRuntime::handleStatus() {
  const bool initialized = stream && stream->isInitialized();
  const bool open = stream && stream->isOpen();
  const bool started = stream && stream->isStarted();
  // Only a stream whose audio thread is stuck says more than the usual keys.
  const std::string stall = audioStallText();
  // Built in one string: the desktop asks for this often.
  std::string text;
  text.reserve(160 + stall.size());
  text += "{\"initialized\":";
  text += boolText(initialized);
  text += ",\"open\":";
  text += boolText(open);
  text += ",\"started\":";
  text += boolText(started);
  text += ",\"sampleRate\":";
  appendU32(text, streamConfig.sampleRate);
  text += ",\"framesPerBuffer\":";
  appendU32(text, streamConfig.framesPerBuffer);
  text += ",\"inputChannels\":";
  appendU32(text, streamConfig.inputCount);
  text += ",\"outputChannels\":";
  appendU32(text, streamConfig.outputCount);
  if (!stall.empty()) {
    text += ",\"stalled\":true,\"lastError\":\"";
    IPC::appendEscapedJson(text, stall);
    text += "\"";
  }
  text += "}";
  return IPC::makeOkResult(std::move(text));
}

IPC::CommandResult EngineRuntime::handleOpen() {
  logCommandInfo("engine.open", "engine.open", "{}");
  // The audio callback's state may still be in use by a stuck audio thread: no
  // second thread may run it.
  if (const std::string stall = audioStallText(); !stall.empty()) {
    noteAudioStall("engine.open");
    return IPC::makeErrorResult("INTERNAL", "Failed to open stream",
                                "{\"lastError\":\"" + IPC::escapeJson(stall) + "\"}");
  }
  IPC::CommandResult verdict = platformAdapter->validateStreamConfig(streamConfig);
  if (!verdict.ok) return verdict;
  const bool opened = stream && stream->open(streamConfig, &processingClient);
  // An open stops a running stream first.
  settleAudioSide();
  if (!opened) return IPC::makeErrorResult("INTERNAL", "Failed to open stream", failureDetails(stream.get()));
  const std::int32_t effectiveRate = stream->sampleRate();
  const std::int32_t frames = stream->framesPerBuffer();
  if ((effectiveRate != 0 && effectiveRate != streamConfig.sampleRate) ||
      (frames != 0 && frames != streamConfig.framesPerBuffer)) {
    logCommand("warn", "engine.open.effective_config_adopted", "engine.open",
               "{\"requestedSampleRate\":" + u32(streamConfig.sampleRate) + ",\"effectiveSampleRate\":" +
                   u32(effectiveRate) + ",\"requestedFramesPerBuffer\":" + u32(streamConfig.framesPerBuffer) +
                   ",\"effectiveFramesPerBuffer\":" + u32(frames) + "}");
  }
  if (effectiveRate != 0) streamConfig.sampleRate = effectiveRate;
  if (frames != 0) streamConfig.framesPerBuffer = frames;
  // The stream is open but not started: no audio block overlaps the re-preparation.
  const double rate = static_cast<double>(streamConfig.sampleRate);
  idleIntake.whileIdle([&] { transport.prepare(rate); });
  metronome.prepare(rate);
  unsigned reprepared = 0;
  for (auto& [channelId, instrument] : fallbackInstruments) {
    if (instrument != nullptr && instrument->prepare(rate, streamConfig.framesPerBuffer, 2, 2)) ++reprepared;
  }
  // Hosted plug-ins rebuild their instances for the new settings on their own
  // thread, with no editor left showing an instance that is about to go.
  const std::int32_t blockFrames = streamConfig.framesPerBuffer;
  for (HostedPlugin& plugin : hostedPlugins) {
    if (!plugin.occupied()) continue;
    const std::shared_ptr<Vst3Processor> processor = plugin.processor;
    // A UI thread that cannot close the editor cannot rebuild the instance either.
    if (!pluginUiHost.closeEditorForProcessor(*processor)) continue;
    if (pluginUiHost.runOnUiThreadBool(
            [processor, rate, blockFrames] { return processor->prepare(rate, blockFrames, 2, 2); },
            processor->label())) {
      ++reprepared;
    }
  }
  std::string reply = "{\"sampleRate\":" + u32(streamConfig.sampleRate) +
                      ",\"framesPerBuffer\":" + u32(streamConfig.framesPerBuffer) +
                      ",\"repreparedProcessors\":" + std::to_string(reprepared);
  // A device named in the configuration that is missing: the default plays, and the caller is told.
  if (const std::vector<std::string> notes = stream->openNotes(); !notes.empty()) {
    reply += ",\"notes\":[";
    for (std::size_t i = 0; i < notes.size(); ++i) reply += (i ? ",\"" : "\"") + IPC::escapeJson(notes[i]) + "\"";
    reply += "]";
  }
  reply += "}";
  logCommandInfo("engine.open.reprepared", "engine.open", reply);
  return IPC::makeOkResult(reply);
}

IPC::CommandResult EngineRuntime::handleStart() {
  logCommandInfo("engine.start", "engine.start", "{}");
  idleIntake.handToCallback();
  if (!stream || !stream->start()) {
    settleAudioSide();
    return IPC::makeErrorResult("INTERNAL", "Failed to start stream", failureDetails(stream.get()));
  }
  return IPC::makeOkResult("{}");
}

IPC::CommandResult EngineRuntime::handleStop() {
  logCommandInfo("engine.stop", "engine.stop", "{}");
  if (stream) stream->stop();
  noteAudioStall("engine.stop");
  settleAudioSide();
  return IPC::makeOkResult("{}");
}

IPC::CommandResult EngineRuntime::handleClose() {
  logCommandInfo("engine.close", "engine.close", "{}");
  if (stream) stream->close();
  noteAudioStall("engine.close");
  settleAudioSide();
  return IPC::makeOkResult("{}");
}

}  // namespace AUDIO_PROCESSING
