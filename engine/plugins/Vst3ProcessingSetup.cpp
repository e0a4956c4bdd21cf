// Processing set-up and the way back: bus layout, activation, real-time 32-bit
// configuration and the buffers of block processing; deactivation, terminate
// and release.
#include <algorithm>

#include "plugins/ComponentHandler.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

struct ArrangementRow {
  int32 channels;
  SpeakerArrangement arrangement;
};

constexpr ArrangementRow kArrangements[] = {
    {1, SpeakerArr::kMono}, {2, SpeakerArr::kStereo}, {3, SpeakerArr::k30Cine},  {4, SpeakerArr::k40Music},
    {5, SpeakerArr::k50},   {6, SpeakerArr::k51},     {7, SpeakerArr::k70Music}, {8, SpeakerArr::k71Cine},
};

bool acceptedArrangement(tresult r) { return r == kResultOk || r == kNotImplemented; }

std::string indexDetail(int32 index, tresult r) {
  return "index=" + std::to_string(index) + ", tresult=" + std::to_string(r);
}

// Each bus's first channel in the scratch buffers; returns the channels in all.
// Summed wide: the counts are the plug-in's and may add up past 32 bits.
std::int64_t assignOffsets(const std::vector<int32>& channels, std::vector<int32>& offsets) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    offsets[i] = static_cast<int32>(std::min<std::int64_t>(sum, kMaxChannelsPerDirection + 1));
    if (channels[i] > 0) sum += channels[i];
  }
  return sum;
}

using Impl = Vst3PluginInstance::Impl;

// Reads each audio bus of one direction: its effective channel count and the
// arrangement offered for it. A bus whose info cannot be read, or that reports
// no channels, is bus 0 at the engine's count or an unused bus otherwise.
void readBuses(Impl& d, BusDirection direction, const char* operation, int32 requested, int32& bus0Channels,
               std::vector<int32>& effective, std::vector<SpeakerArrangement>& arrangements) {
  bus0Channels = 0;
  for (int32 i = 0; i < static_cast<int32>(effective.size()); ++i) {
    BusInfo bus{};
    int32 reported = 0;
    if (d.component->getBusInfo(kAudio, direction, i, bus) == kResultOk) {
      reported = bus.channelCount;
      logHostCall(d.plugin, operation,
                  "index=" + std::to_string(i) + ", channels=" + std::to_string(reported) +
                      ", busType=" + std::to_string(bus.busType));
    }
    if (i == 0) bus0Channels = reported;
    effective[i] = reported >= 1 ? reported : (i == 0 ? requested : 0);
    arrangements[i] = speakerArrangementForChannels(effective[i], i == 0 ? requested : 0);
  }
}

SpeakerArrangement* arrayOrNull(std::vector<SpeakerArrangement>& list) { return list.empty() ? nullptr : list.data(); }

// The per-bus layout first, then one bus each way at the engine's counts. A
// plug-in that refuses both keeps its own layout; set-up goes on with a warning.
void negotiateArrangements(Impl& d, std::vector<SpeakerArrangement>& inputs, std::vector<SpeakerArrangement>& outputs) {
  const tresult primary = d.audioProcessor->setBusArrangements(
      arrayOrNull(inputs), static_cast<int32>(inputs.size()), arrayOrNull(outputs), static_cast<int32>(outputs.size()));
  logHostCall(d.plugin, "IAudioProcessor::setBusArrangements(primary)", tresultDetail(primary));
  if (acceptedArrangement(primary)) return;
  SpeakerArrangement input = speakerArrangementForChannels(d.inputChannels, d.inputChannels);
  SpeakerArrangement output = speakerArrangementForChannels(d.outputChannels, d.outputChannels);
  const bool hasInput = d.inputBusCount >= 1;
  const bool hasOutput = d.outputBusCount >= 1;
  const tresult fallback = d.audioProcessor->setBusArrangements(hasInput ? &input : nullptr, hasInput ? 1 : 0,
                                                                hasOutput ? &output : nullptr, hasOutput ? 1 : 0);
  logHostCall(d.plugin, "IAudioProcessor::setBusArrangements(fallback)", tresultDetail(fallback));
  if (!acceptedArrangement(fallback)) {
    d.lastError =
        "setBusArrangements rejected (continuing with plugin default layout), primary=" + std::to_string(primary) +
        ", fallback=" + std::to_string(fallback);
  }
}

// Results are only logged: a bus the plug-in will not switch on is its own business.
void activateBuses(Impl& d, MediaType type, BusDirection direction, int32 count, const char* operation) {
  for (int32 i = 0; i < count; ++i) {
    logHostCall(d.plugin, operation, indexDetail(i, d.component->activateBus(type, direction, i, 1)));
  }
}

// 32-bit real-time processing, activation and processing on; the text of the first step that fails.
const char* startProcessing(Impl& d) {
  if (d.audioProcessor->canProcessSampleSize(kSample32) != kResultOk) {
    return "Plugin does not support 32-bit float processing";
  }
  ProcessSetup setup{kRealtime, kSample32, d.maxBlockSize, d.sampleRate};
  if (d.audioProcessor->setupProcessing(setup) != kResultOk) return "setupProcessing failed";
  if (d.component->setActive(1) != kResultOk) return "component->setActive(true) failed";
  d.componentActive = true;
  // A plug-in knows its latency for the set-up only once it is active, and may
  // change it with each activation.
  d.latencySamples = static_cast<int32>(d.audioProcessor->getLatencySamples());
  logHostCall(d.plugin, "IAudioProcessor::getLatencySamples", "samples=" + std::to_string(d.latencySamples));
  // The toolkit's own default answers kNotImplemented, and hosts go on: only a
  // real error refuses the plug-in.
  const tresult processing = d.audioProcessor->setProcessing(1);
  logHostCall(d.plugin, "IAudioProcessor::setProcessing(true)", tresultDetail(processing));
  if (processing != kResultOk && processing != kNotImplemented) return "processor->setProcessing(true) failed";
  d.processing = true;
  return nullptr;
}

// Everything a block needs, so that the audio thread never allocates.
void allocateBlockBuffers(Impl& d) {
  const std::size_t frames = static_cast<std::size_t>(std::max(d.maxBlockSize, 0));
  const auto inputBuses = static_cast<std::size_t>(d.activeInputBusCount);
  const auto outputBuses = static_cast<std::size_t>(d.activeOutputBusCount);
  d.busBuffers.assign(inputBuses + outputBuses, AudioBusBuffers{});
  d.inputBusPointers.assign(inputBuses, {});
  d.outputBusPointers.assign(outputBuses, {});
  // Each bus's pointer array at its size now, so that no block has to grow it.
  for (std::size_t b = 0; b < inputBuses; ++b) {
    d.inputBusPointers[b].assign(static_cast<std::size_t>(std::max(d.inputBusChannels[b], 0)), nullptr);
  }
  for (std::size_t b = 0; b < outputBuses; ++b) {
    d.outputBusPointers[b].assign(static_cast<std::size_t>(std::max(d.outputBusChannels[b], 0)), nullptr);
  }
  const std::vector<float> silence(frames, 0.0f);
  d.inputScratch.assign(static_cast<std::size_t>(std::max(d.totalInputChannels, 0)), silence);
  d.outputScratch.assign(static_cast<std::size_t>(std::max(d.totalOutputChannels, 0)), silence);
}

}  // namespace

SpeakerArrangement speakerArrangementForChannels(std::int32_t channels, std::int32_t requested) {
  const int32 n = channels < 1 ? requested : channels;
  if (n < 1) return SpeakerArr::kEmpty;
  for (const auto& row : kArrangements) {
    if (row.channels == n) return row.arrangement;
  }
  return SpeakerArr::kStereo;
}

bool Vst3PluginInstance::setupProcessor(double sampleRate, std::int32_t maxBlockSize, std::int32_t inputChannels,
                                        std::int32_t outputChannels) {
  Impl& d = *impl_;
  if (!d.component || !d.audioProcessor) {
    d.lastError = "Component or processor is null during setup";
    return false;
  }
  d.sampleRate = sampleRate;
  d.maxBlockSize = maxBlockSize;
  d.inputChannels = inputChannels;
  d.outputChannels = outputChannels;

  d.inputBusCount = d.component->getBusCount(kAudio, kInput);
  d.outputBusCount = d.component->getBusCount(kAudio, kOutput);
  logHostCall(d.plugin, "setupProcessor::getBusCount",
              "inputs=" + std::to_string(d.inputBusCount) + ", outputs=" + std::to_string(d.outputBusCount));
  if (d.inputBusCount > kMaxAudioBusesPerDirection || d.outputBusCount > kMaxAudioBusesPerDirection) {
    d.lastError = "Plugin reports more audio buses than the host supports (inputs=" + std::to_string(d.inputBusCount) +
                  ", outputs=" + std::to_string(d.outputBusCount) + ")";
    return false;
  }
  const int32 inputBuses = std::max(d.inputBusCount, 0);
  const int32 outputBuses = std::max(d.outputBusCount, 0);
  d.inputBusChannels.assign(inputBuses, 0);
  d.inputChannelOffsets.assign(inputBuses, 0);
  d.outputBusChannels.assign(outputBuses, 0);
  d.outputChannelOffsets.assign(outputBuses, 0);
  std::vector<SpeakerArrangement> inputArrangements(inputBuses, SpeakerArr::kEmpty);
  std::vector<SpeakerArrangement> outputArrangements(outputBuses, SpeakerArr::kEmpty);
  readBuses(d, kInput, "IComponent::getBusInfo(input)", inputChannels, d.inputBus0Channels, d.inputBusChannels,
            inputArrangements);
  readBuses(d, kOutput, "IComponent::getBusInfo(output)", outputChannels, d.outputBus0Channels, d.outputBusChannels,
            outputArrangements);
  negotiateArrangements(d, inputArrangements, outputArrangements);

  activateBuses(d, kAudio, kInput, inputBuses, "IComponent::activateBus(input)");
  activateBuses(d, kAudio, kOutput, outputBuses, "IComponent::activateBus(output)");
  d.eventInputBusCount = std::clamp(d.component->getBusCount(kEvent, kInput), 0, kMaxEventBusesActivated);
  d.eventOutputBusCount = std::clamp(d.component->getBusCount(kEvent, kOutput), 0, kMaxEventBusesActivated);
  activateBuses(d, kEvent, kInput, d.eventInputBusCount, "IComponent::activateBus(event input)");
  // The events it sends are passed on to the next plug-in of the chain.
  activateBuses(d, kEvent, kOutput, d.eventOutputBusCount, "IComponent::activateBus(event output)");
  d.midiEffect = inputBuses == 0 && outputBuses == 0 && d.eventInputBusCount > 0;
  d.outputEvents.clear();
  d.forwardedCount = 0;
  d.blockInput = nullptr;
  d.blockInputCount = 0;
  d.transportKnown = false;

  d.activeInputBusCount = inputBuses;
  d.activeOutputBusCount = outputBuses;
  const std::int64_t totalInputs = assignOffsets(d.inputBusChannels, d.inputChannelOffsets);
  const std::int64_t totalOutputs = assignOffsets(d.outputBusChannels, d.outputChannelOffsets);
  if (totalInputs > kMaxChannelsPerDirection || totalOutputs > kMaxChannelsPerDirection) {
    d.lastError = "Plugin reports more audio channels than the host supports (inputs=" + std::to_string(totalInputs) +
                  ", outputs=" + std::to_string(totalOutputs) + ")";
    return false;
  }
  d.totalInputChannels = static_cast<int32>(totalInputs);
  d.totalOutputChannels = static_cast<int32>(totalOutputs);
  // The plug-in gets exactly the buses it declares: one without audio outputs
  // leaves the channel's audio as it is, one without inputs reads none.

  // A failure here returns at once; the caller's unload switches off what was switched on.
  if (const char* failure = startProcessing(d)) {
    d.lastError = failure;
    return false;
  }
  allocateBlockBuffers(d);
  return true;
}

void Vst3PluginInstance::releasePlugin() {
  Impl& d = *impl_;
  // Each step on its own: a plug-in that throws in one still gets the others,
  // and the host lets go of every object either way. The first failure of a
  // load that ends here stays the reason lastError gives.
  auto step = [&](auto&& call) { shieldedVoid(d, "unloading", call, true); };
  closeEditor();
  step([&] { disconnectComponents(); });
  step([&] {
    if (d.controller) {
      logHostCall(d.plugin, "IEditController::setComponentHandler(nullptr)",
                  tresultDetail(d.controller->setComponentHandler(nullptr)));
    }
  });
  // A plug-in that keeps the handler past this point reaches no instance through it.
  if (d.componentHandler) static_cast<ComponentHandler*>(d.componentHandler.get())->detachOwner();
  step([&] { d.componentHandler.reset(); });
  if (d.processing) {
    d.processing = false;
    step([&] { d.audioProcessor->setProcessing(0); });
  }
  if (d.componentActive) {
    d.componentActive = false;
    step([&] { d.component->setActive(0); });
  }
  step([&] {
    if (d.controller && d.controllerIsSeparate) {
      if (auto base = queryVst3<IPluginBase>(d.controller)) base->terminate();
    }
  });
  step([&] {
    if (d.component) {
      if (auto base = queryVst3<IPluginBase>(d.component)) base->terminate();
    }
  });
  step([&] { d.controller.reset(); });
  step([&] { d.audioProcessor.reset(); });
  step([&] { d.component.reset(); });
  d.controllerIsSeparate = false;
}

}  // namespace AUDIO_PROCESSING
