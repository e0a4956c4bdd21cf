// The master gain, the live-input gain, pan and mute, the mix policy and the mix status.
#include <algorithm>
#include <cmath>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

CommandResult EngineRuntime::handleMasterGainSet(const CommandRequest& request) {
  std::uint32_t milli = 0;
  if (!IPC::getUintField(request.payload, "gainMilli", milli)) {
    return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.gainMilli is required", "{}");
  }
  const float gain = static_cast<float>(std::min<std::uint32_t>(milli, 4000)) / 1000.0f;
  return executeOnControlOrHere([this, gain]() -> CommandResult {
    processingClient.setMasterGain(gain);
    logCommandInfo("engine.master_gain.set", "engine.master_gain.set", "{\"gain\":" + IPC::formatReal(gain) + "}");
    return IPC::makeOkResult("{}");
  });
}

CommandResult EngineRuntime::handleLiveInputSet(const char* command, const CommandRequest& request) {
  const std::string cmd = command;
  enum class Kind { gain, pan, mute } kind = Kind::mute;
  float value = 0.0f;
  bool muted = false;
  if (cmd == "engine.input_gain.set") {
    kind = Kind::gain;
    std::uint32_t milli = 0;
    if (!IPC::getUintField(request.payload, "gainMilli", milli)) {
      return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.gainMilli is required", "{}");
    }
    value = static_cast<float>(std::min<std::uint32_t>(milli, 4000)) / 1000.0f;
  } else if (cmd == "engine.input_pan.set") {
    kind = Kind::pan;
    std::int64_t milli = 0;
    if (!IPC::getInt64Field(request.payload, "panMilli", milli)) {
      return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.panMilli is required", "{}");
    }
    value = static_cast<float>(std::clamp<std::int64_t>(milli, -1000, 1000)) / 1000.0f;
  } else {
    if (!IPC::getBoolField(request.payload, "muted", muted)) {
      return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.muted is required", "{}");
    }
  }
  return executeOnControlOrHere([this, cmd, kind, value, muted]() -> CommandResult {
    // The gain is logged before the channel is looked up, so also when that fails.
    if (kind == Kind::gain) logCommandInfo(cmd, cmd, "{\"gain\":" + IPC::formatReal(value) + "}");
    ChannelRegistryEntry* entry = findChannelEntry(liveInputChannelId);
    if (liveInputChannelId == 0 || entry == nullptr) {
      return IPC::makeErrorResult("INTERNAL", "Live instrument channel is not available", "{}");
    }
    switch (kind) {
      case Kind::gain:
        entry->channel->gain.store(value, std::memory_order_relaxed);
        return IPC::makeOkResult("{\"gain\":" + IPC::formatReal(value) + "}");
      case Kind::pan:
        entry->channel->pan.store(value, std::memory_order_relaxed);
        logCommandInfo(cmd, cmd, "{\"pan\":" + IPC::formatReal(value) + "}");
        return IPC::makeOkResult("{}");
      case Kind::mute: break;
    }
    entry->channel->muted.store(muted, std::memory_order_relaxed);
    const std::string reply = std::string("{\"muted\":") + (muted ? "true" : "false") + "}";
    logCommandInfo(cmd, cmd, reply);
    return IPC::makeOkResult(reply);
  });
}

CommandResult EngineRuntime::handleMixPolicySet(const CommandRequest& request) {
  std::uint32_t trim = 0;
  std::uint32_t exponent = 0;
  std::uint32_t master = 0;
  const bool hasTrim = IPC::getUintField(request.payload, "tabPlaybackTrimMilli", trim);
  const bool hasExponent = IPC::getUintField(request.payload, "headroomExponentMilli", exponent);
  const bool hasMaster = IPC::getUintField(request.payload, "masterTrimMilli", master);
  if (!hasTrim && !hasExponent && !hasMaster) {
    return IPC::makeErrorResult("INVALID_ARGUMENT",
                                "payload must carry tabPlaybackTrimMilli, headroomExponentMilli and/or masterTrimMilli",
                                "{}");
  }
  trim = std::min<std::uint32_t>(trim, 4000);
  exponent = std::min<std::uint32_t>(exponent, 1000);
  master = std::min<std::uint32_t>(master, 4000);
  return executeOnControlOrHere([=, this]() -> CommandResult {
    ProcessingClient& pc = processingClient;
    if (hasTrim) pc.tabPlaybackTrim.store(static_cast<float>(trim) / 1000.0f, std::memory_order_relaxed);
    if (hasExponent) pc.headroomExponent.store(static_cast<float>(exponent) / 1000.0f, std::memory_order_relaxed);
    if (hasMaster) pc.masterCalibrationTrim.store(static_cast<float>(master) / 1000.0f, std::memory_order_relaxed);
    const std::string reply =
        "{\"tabPlaybackTrim\":" + IPC::formatReal(pc.tabPlaybackTrim.load(std::memory_order_relaxed)) +
        ",\"headroomExponent\":" + IPC::formatReal(pc.headroomExponent.load(std::memory_order_relaxed)) +
        ",\"masterCalibrationTrim\":" + IPC::formatReal(pc.masterCalibrationTrim.load(std::memory_order_relaxed)) + "}";
    logCommandInfo("mix.policy.set", "engine.mix_policy.set", reply);
    return IPC::makeOkResult(reply);
  });
}

CommandResult EngineRuntime::handleMixStatus(const CommandRequest& request) {
  bool reset = false;
  if (!IPC::getBoolField(request.payload, "reset", reset)) reset = false;
  return executeOnControlOrHere([this, reset]() -> CommandResult {
    ProcessingClient& pc = processingClient;
    const MixStatistics s = pc.mixStatistics();
    const float exponent = pc.headroomExponent.load(std::memory_order_relaxed);
    const float trim = pc.tabPlaybackTrim.load(std::memory_order_relaxed);
    const float calibration = pc.masterCalibrationTrim.load(std::memory_order_relaxed);
    const float master = pc.masterGain();
    float preRms = 0.0f;
    float postRms = 0.0f;
    if (s.sampleCount != 0) {
      preRms = static_cast<float>(std::sqrt(s.preHeadroomSumSquares / static_cast<double>(s.sampleCount)));
      postRms = static_cast<float>(std::sqrt(s.postMasterSumSquares / static_cast<double>(s.sampleCount)));
    }
    if (reset) pc.resetRequested.store(true);
    return IPC::makeOkResult(
        "{\"mixedChannelCount\":" + std::to_string(s.mixedChannelCount) + ",\"audibleChannelCount\":" +
        std::to_string(s.audibleChannelCount) + ",\"appliedHeadroomGain\":" + IPC::formatReal(s.appliedHeadroomGain) +
        ",\"headroomExponent\":" + IPC::formatReal(exponent) + ",\"tabPlaybackTrim\":" + IPC::formatReal(trim) +
        ",\"masterCalibrationTrim\":" + IPC::formatReal(calibration) + ",\"masterGain\":" + IPC::formatReal(master) +
        ",\"lastBlock\":{\"preHeadroomPeak\":" + IPC::formatReal(s.preHeadroomPeak) +
        ",\"postMasterPeak\":" + IPC::formatReal(s.postMasterPeak) + "},\"sinceReset\":{\"preHeadroomPeakMax\":" +
        IPC::formatReal(s.preHeadroomPeakMax) + ",\"postMasterPeakMax\":" + IPC::formatReal(s.postMasterPeakMax) +
        ",\"preHeadroomRms\":" + IPC::formatReal(preRms) + ",\"postMasterRms\":" + IPC::formatReal(postRms) +
        ",\"blocks\":" + std::to_string(s.blocks) + ",\"outputPeakMax\":" + IPC::formatReal(s.outputPeakMax) +
        ",\"limiterGainMin\":" + IPC::formatReal(s.limiterGainMin) + "}}");
  });
}

}  // namespace AUDIO_PROCESSING
