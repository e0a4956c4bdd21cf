// The last step of a plug-in load: instrument or effect, the hand-over to the
// audio thread and the registry slot.
#include <memory>

#include "commands/EngineRuntime.h"
#include "plugins/HostedPluginLink.h"
#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace AUDIO_PROCESSING {
namespace {

using IPC::CommandResult;
using IPC::makeErrorResult;
using IPC::makeOkResult;

constexpr const char* kInstrumentCategory = "virtual_instrument";

const char* boolText(bool value) { return value ? "true" : "false"; }

std::string quoted(const std::string& text) { return "\"" + IPC::escapeJson(text) + "\""; }

std::string publishReply(const std::string& path, std::size_t index, std::uint32_t channelId,
                         const Vst3PluginInfo& info) {
  return "{\"path\":" + quoted(path) + ",\"index\":" + std::to_string(index) +
         ",\"channelId\":" + std::to_string(channelId) + ",\"pluginCategory\":" + quoted(info.pluginCategory) +
         ",\"categoryBuses\":" + quoted(info.categoryBuses) + ",\"categoryReason\":" + quoted(info.categoryReason) +
         ",\"categoryOverrode\":" + boolText(info.categoryOverrode) + ",\"vendor\":" + quoted(info.vendor) +
         ",\"classId\":" + quoted(info.classId) + ",\"inputBusCount\":" + std::to_string(info.inputBusCount) +
         ",\"outputBusCount\":" + std::to_string(info.outputBusCount) +
         ",\"inputBus0Channels\":" + std::to_string(info.inputBus0Channels) +
         ",\"outputBus0Channels\":" + std::to_string(info.outputBus0Channels) +
         ",\"latencySamples\":" + std::to_string(info.latencySamples) + "}";
}

void logDecision(const Vst3PluginInfo& info, bool instrument, std::uint32_t channelId) {
  const char* effect = instrument ? "replaces the channel's built-in instrument and receives the score's MIDI"
                                  : "processes the audio the channel already produces; the built-in instrument and its "
                                    "articulations stay";
  IPC::writeLogLine(IPC::LogChannel::engine, info.categoryOverrode ? "warn" : "info", "plugin.category.decided",
                    "plugin.load",
                    "{\"plugin\":" + quoted(info.plugin) + ",\"decision\":\"" + (instrument ? "instrument" : "effect") +
                        "\",\"effect\":\"" + effect + "\",\"reason\":" + quoted(info.categoryReason) +
                        ",\"buses\":" + quoted(info.categoryBuses) + ",\"overrodePluginDeclaration\":" +
                        boolText(info.categoryOverrode) + ",\"channelId\":" + std::to_string(channelId) + "}");
}

}  // namespace

CommandResult EngineRuntime::publishLoadedPluginOnControl(const PluginLoadContext& context, const std::string& path,
                                                          std::shared_ptr<Vst3Processor> processor) {
  const std::uint32_t channelId = context.channelId;
  // A refusal leaves nothing behind: the plug-in is torn down on its own thread
  // and freed when the last reference (this one, normally) goes.
  auto refuse = [&](const char* code, const char* message, const char* reason) {
    unloadOnUiThread(processor);
    IPC::writeLogLine(IPC::LogChannel::engine, "error", "plugin.load.fail", "plugin.load",
                      "{\"path\":" + quoted(path) + ",\"reason\":\"" + reason + "\"}");
    processor.reset();
    return makeErrorResult(code, message, "{}");
  };

  if (findChannelEntry(channelId) == nullptr) {
    return refuse("NOT_FOUND", "Target channel disappeared during plugin load", "channel disappeared during load");
  }
  const Vst3PluginInfo info = processor->diagnostics().info;
  const bool instrument = info.pluginCategory == kInstrumentCategory;
  logDecision(info, instrument, channelId);

  // Two instruments on one channel would both take the score's MIDI and the
  // second would overwrite the first one's output.
  if (instrument && channelHasVstInstrument(channelId)) {
    return refuse("CONFLICT", "Channel already has an instrument plugin", "channel already has an instrument plugin");
  }
  const auto fallback = instrument ? fallbackInstruments.find(channelId) : fallbackInstruments.end();
  const bool evict = fallback != fallbackInstruments.end() && fallback->second != nullptr;
  // Room for both entries before pushing either: a detach without its attach
  // would leave the channel silent.
  if (channelCommandQueue.freeSlots() < (evict ? kPublishRingEntriesWithEviction : 1)) {
    return refuse("BUSY", "Channel command queue is full",
                  evict ? "channel command queue is full evicting fallback" : "channel command queue is full");
  }
  if (evict) {
    ChannelCommand detach;
    detach.type = ChannelCommand::DetachProcessor;
    detach.channelId = channelId;
    detach.processorKey = reinterpret_cast<std::uint64_t>(static_cast<ProcessorIface*>(fallback->second));
    tryPushChannelCommand(channelCommandQueue, detach);
    fallbackInstruments.erase(fallback);
  }
  // Named before the audio thread can reach it: a fault in its processing is
  // then recorded with the slot it is about to take.
  processor->setCrashFields("\"index\":" + std::to_string(hostedPlugins.size()) +
                            ",\"channelId\":" + std::to_string(channelId) + ",\"path\":" + quoted(path) +
                            ",\"plugin\":" + quoted(info.plugin) + ",\"classId\":" + quoted(info.classId));
  auto link = std::make_unique<HostedPluginLink>(processor);
  ChannelCommand attach;
  attach.type = ChannelCommand::AttachProcessor;
  attach.channelId = channelId;
  attach.processor = link.get();
  // A MIDI effect plays into the channel's instrument, so it goes in front of it
  // (after the MIDI effects already there); an instrument takes the built-in one's place.
  attach.insertFirst = evict || processor->isMidiEffect();
  // The room was checked above and this thread is the ring's only producer.
  tryPushChannelCommand(channelCommandQueue, attach);
  ProcessorIface* chainProcessor = link.release();  // the channel's chain owns the link from here on

  HostedPlugin slot;
  slot.processor = std::move(processor);
  slot.chainProcessor = chainProcessor;
  slot.channelId = channelId;
  slot.path = path;
  slot.pluginName = info.plugin;
  slot.pluginCategory = info.pluginCategory;
  slot.isInstrument = instrument;
  slot.attachedFirst = evict;
  hostedPlugins.push_back(std::move(slot));

  const std::string reply = publishReply(path, hostedPlugins.size() - 1, channelId, info);
  IPC::writeLogLine(IPC::LogChannel::engine, "info", "plugin.load.done", "plugin.load", reply);
  return makeOkResult(reply);
}

}  // namespace AUDIO_PROCESSING
