// The built-in instruments of channels: creating, preparing and loading a fallback
// instrument, handing it to the audio side, and channel.load_instrument.
#include <climits>
#include <memory>

#include "commands/CommandSupport.h"
#include "audio/InstrumentPaths.h"
#include "audio/instruments/SfizzInstrumentProcessor.h"
#include "audio/instruments/SoundFontInstrumentProcessor.h"

namespace AUDIO_PROCESSING {

namespace {

CommandResult notLoaded(const std::string& spec) {
  return makeErrorResult("NOT_FOUND", "Instrument could not be loaded: " + spec, "{}");
}

bool isAbsoluteSpec(const std::string& spec) { return !spec.empty() && (spec[0] == '/' || spec[0] == '\\'); }

// No path the system can open is this long. A longer spec is refused before anything looks at
// it, and it is not written back: the reply and the log stay small, whatever was sent.
constexpr std::size_t kMaxSpecBytes = PATH_MAX - 1;

}  // namespace

std::unique_ptr<BuiltinInstrumentIface> EngineRuntime::createFallbackInstrument(const std::string& spec) {
  std::unique_ptr<BuiltinInstrumentIface> instrument;
  if (spec.find(".sf2") != std::string::npos) {
    instrument = std::make_unique<SoundFontInstrumentProcessor>();
  } else {
    instrument = std::make_unique<SfizzInstrumentProcessor>();
  }
  if (!instrument->prepare(static_cast<double>(streamConfig.sampleRate), streamConfig.framesPerBuffer, 2, 2)) {
    return nullptr;
  }
  const std::string folder = instrumentsFolder();
  const std::string path = resolveInstrumentPathIn(folder, spec);
  // A spec names a file of the instruments folder; a link that leads out of it is not followed.
  if (!isAbsoluteSpec(spec) && !isInsideFolder(instrumentFilePart(spec, path), folder)) {
    logCommand("warn", "instrument.path.refused", "", "{\"path\":\"" + IPC::escapeJson(path) + "\"}");
    return nullptr;
  }
  if (instrument->load(path)) return instrument;
  const std::string reason = instrument->loadError();
  logCommand("warn", "instrument.fallback.load.fail", "",
             "{\"path\":\"" + IPC::escapeJson(path) + "\"" +
                 (reason.empty() ? "" : ",\"reason\":\"" + IPC::escapeJson(reason) + "\"") + "}");
  return nullptr;
}

bool EngineRuntime::attachFallbackInstrument(std::uint32_t channelId, bool insertFirst,
                                             std::unique_ptr<BuiltinInstrumentIface> instrument) {
  ChannelCommand command;
  command.type = ChannelCommand::AttachProcessor;
  command.channelId = channelId;
  command.processor = instrument.get();
  command.insertFirst = insertFirst;
  if (!tryPushChannelCommand(channelCommandQueue, command)) {
    logCommand("error", "instrument.fallback.install.fail", "",
               "{\"channelId\":" + std::to_string(channelId) + ",\"reason\":\"channel command queue is full\"}");
    return false;
  }
  fallbackInstruments[channelId] = instrument.release();  // the channel owns it from here on
  logCommand("info", "instrument.fallback.install", "", "{\"channelId\":" + std::to_string(channelId) + "}");
  return true;
}

void EngineRuntime::installFallbackInstrument(std::uint32_t channelId, bool insertFirst, const std::string& spec) {
  if (fallbackInstruments.count(channelId) != 0) return;
  std::unique_ptr<BuiltinInstrumentIface> instrument = createFallbackInstrument(spec);
  if (!instrument) return;
  attachFallbackInstrument(channelId, insertFirst, std::move(instrument));
}

CommandResult EngineRuntime::handleChannelLoadInstrument(const CommandRequest& request) {
  std::uint32_t channelId = 0;
  std::string spec;
  if (!IPC::getUintField(request.payload, "channelId", channelId)) return invalid("payload.channelId is required");
  if (!IPC::getStringField(request.payload, "instrument", spec) || spec.empty()) {
    return invalid("payload.instrument is required");
  }
  if (spec.size() > kMaxSpecBytes) {
    return invalid("payload.instrument is " + std::to_string(spec.size()) +
                   " bytes long; an instrument path has at most " + std::to_string(kMaxSpecBytes) + " bytes");
  }
  if (spec.find("..") != std::string::npos) return invalid("payload.instrument must not contain '..'");
  if (isAbsoluteSpec(spec)) return invalid("payload.instrument must be a path inside the instruments folder");
  return executeOnControl([this, channelId, spec]() -> CommandResult {
    if (findChannelEntry(channelId) == nullptr) return makeErrorResult("NOT_FOUND", "Channel id is unknown", "{}");
    instrumentSpecs[channelId] = spec;
    const std::string channelText = std::to_string(channelId);
    const std::string instrumentText = IPC::escapeJson(spec);
    if (channelHasVstInstrument(channelId)) {
      logCommand("info", "instrument.remembered", "channel.load_instrument",
                 "{\"channelId\":" + channelText + ",\"instrument\":\"" + instrumentText +
                     "\",\"reason\":\"a VST instrument owns the channel right now\"}");
      return makeOkResult("{\"channelId\":" + channelText + ",\"instrument\":\"" + instrumentText +
                          "\",\"loaded\":false,\"remembered\":true}");
    }
    // The working instrument keeps playing until its successor has loaded and the
    // ring has room for both the detach and the attach.
    std::unique_ptr<BuiltinInstrumentIface> instrument = createFallbackInstrument(spec);
    const auto old = fallbackInstruments.find(channelId);
    const bool replacing = old != fallbackInstruments.end() && old->second != nullptr;
    if (!instrument) return notLoaded(spec);
    if (replacing) {
      if (channelCommandQueue.freeSlots() < 2) {
        return makeErrorResult("BUSY", "Channel command queue is full", "{}");
      }
      ChannelCommand detach;
      detach.type = ChannelCommand::DetachProcessor;
      detach.channelId = channelId;
      detach.processorKey = reinterpret_cast<std::uint64_t>(static_cast<ProcessorIface*>(old->second));
      tryPushChannelCommand(channelCommandQueue, detach);
      fallbackInstruments.erase(old);
    }
    BuiltinInstrumentIface& loaded = *instrument;
    if (!attachFallbackInstrument(channelId, replacing, std::move(instrument))) return notLoaded(spec);
    const std::string reply = "{\"channelId\":" + channelText + ",\"instrument\":\"" + instrumentText +
                              "\",\"mappedArticulations\":" + std::to_string(loaded.mappedArticulationCount()) +
                              loaded.statusJson() + ",\"firstUnknownOpcode\":\"" +
                              IPC::escapeJson(loaded.firstUnknownOpcode()) + "\"}";
    logCommand("info", "instrument.load", "channel.load_instrument", reply);
    return makeOkResult(reply);
  });
}

}  // namespace AUDIO_PROCESSING
