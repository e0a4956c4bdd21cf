// Processing set-up and the way back: bus layout, activation, real-time 32-bit
// configuration and the buffers of block processing; deactivation, terminate
// and release.
#include <algorithm>

#include "Plugins/ComponentHandler.h"
#include "Plugins/Vst3HostLog.h"
#include "Plugins/Vst3PluginInstanceImpl.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

// Pairs a channel count with the speaker layout offered for it. Rows are found by exact count, so
// their order carries no meaning as long as each count appears once.
struct ArrangementRow {
  int32 channels;
  SpeakerArrangement arrangement;
};

constexpr ArrangementRow kArrangements[] = {
    {1, SpeakerArr::kMono},    {2, SpeakerArr::kStereo}, {3, SpeakerArr::k30Cine},  {4, SpeakerArr::k40Music},
    {5, SpeakerArr::k50},      {6, SpeakerArr::k51},     {7, SpeakerArr::k70Music}, {8, SpeakerArr::k71Cine},
};

// A plug-in that answers kNotImplemented does not negotiate layouts at all, so it counts as
// agreement; offering it the fallback layout as well would gain nothing.
bool acceptedArrangement(tresult r) { return r == kResultOk || r == kNotImplemented; }

std::string indexDetail(int32 index, tresult r) {
  return "index=" + std::to_string(index) + ", tresult=" + std::to_string(r);
}

// Each bus's first channel in the scratch buffers; returns the channels in all.
int32 assignOffsets(const std::vector<int32>& channels, std::vector<int32>& offsets) {
  // Buses are laid end to end: channels {2, 0, 6} give offsets {0, 2, 2} and return 8. A bus
  // without channels takes no room and shares its offset with the next one. Entries are
  // overwritten, not appended, so `offsets` must already be as long as `channels`.
  int32 sum = 0;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    offsets[i] = sum;
    if (channels[i] > 0) sum += channels[i];
  }
  return sum;
}

}  // namespace

// `requested` stands in when `channels` is below 1, and kEmpty comes back when neither names a
// channel: (6, 2) gives k51, (0, 2) gives kStereo, (0, 0) gives kEmpty. A count without a row in
// the table, such as 12, is offered as kStereo.
SpeakerArrangement speakerArrangementForChannels(std::int32_t channels, std::int32_t requested) {
  const int32 n = channels < 1 ? requested : channels;
  if (n < 1) return SpeakerArr::kEmpty;
  for (const auto& row : kArrangements) {
    if (row.channels == n) return row.arrangement;
  }
  return SpeakerArr::kStereo;
}

// The order of calls matters to the plug-in: layouts, bus activation, setupProcessing, setActive,
// setProcessing. A false return undoes nothing by itself; componentActive and processing record
// how far the set-up came, and releasePlugin works back from them.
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
  // Tested before the per-bus vectors are sized, so a nonsensical report cannot decide how much
  // the host allocates. 64 buses pass, 65 fail.
  if (d.inputBusCount > kMaxAudioBusesPerDirection || d.outputBusCount > kMaxAudioBusesPerDirection) {
    d.lastError = "Plugin reports more audio buses than the host supports (inputs=" +
                  std::to_string(d.inputBusCount) + ", outputs=" + std::to_string(d.outputBusCount) + ")";
    return false;
  }
  // A negative count is taken as no buses; turned into a vector size it would become enormous.
  const int32 inputBuses = std::max(d.inputBusCount, 0);
  const int32 outputBuses = std::max(d.outputBusCount, 0);
  d.inputBusChannels.assign(inputBuses, 0);
  d.inputChannelOffsets.assign(inputBuses, 0);
  d.outputBusChannels.assign(outputBuses, 0);
  d.outputChannelOffsets.assign(outputBuses, 0);
  std::vector<SpeakerArrangement> inputArrangements(inputBuses, SpeakerArr::kEmpty);
  std::vector<SpeakerArrangement> outputArrangements(outputBuses, SpeakerArr::kEmpty);

  // A bus whose info cannot be read, or that reports no channels, is bus 0 at the
  // engine's count or an unused bus otherwise.
  auto readBuses = [&](BusDirection direction, const char* operation, int32 requested, int32& bus0Channels,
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
      // For an engine count of 2, reported channels {0, 0, 6} become {2, 0, 6} with the layouts
      // kStereo, kEmpty and k51. bus0Channels still holds the reported 0, so the plug-in's own
      // answer stays distinguishable from the replacement.
      effective[i] = reported >= 1 ? reported : (i == 0 ? requested : 0);
      arrangements[i] = speakerArrangementForChannels(effective[i], i == 0 ? requested : 0);
    }
  };
  readBuses(kInput, "IComponent::getBusInfo(input)", inputChannels, d.inputBus0Channels, d.inputBusChannels,
            inputArrangements);
  readBuses(kOutput, "IComponent::getBusInfo(output)", outputChannels, d.outputBus0Channels, d.outputBusChannels,
            outputArrangements);

  // All buses of both directions are proposed in a single call while the component is still
  // inactive, since VST3 negotiates layouts only in that state. A direction without buses passes
  // null with a count of 0.
  const tresult primary = d.audioProcessor->setBusArrangements(
      inputArrangements.empty() ? nullptr : inputArrangements.data(), inputBuses,
      outputArrangements.empty() ? nullptr : outputArrangements.data(), outputBuses);
  logHostCall(d.plugin, "IAudioProcessor::setBusArrangements(primary)", tresultDetail(primary));
  if (!acceptedArrangement(primary)) {
    // The second try is simpler: at most one bus per direction, at the engine's own channel counts
    // instead of the reported ones. A direction in which the plug-in has no bus is again passed as
    // null and 0.
    SpeakerArrangement input = speakerArrangementForChannels(inputChannels, inputChannels);
    SpeakerArrangement output = speakerArrangementForChannels(outputChannels, outputChannels);
    const bool hasInput = d.inputBusCount >= 1;
    const bool hasOutput = d.outputBusCount >= 1;
    const tresult fallback = d.audioProcessor->setBusArrangements(hasInput ? &input : nullptr, hasInput ? 1 : 0,
                                                                  hasOutput ? &output : nullptr, hasOutput ? 1 : 0);
    logHostCall(d.plugin, "IAudioProcessor::setBusArrangements(fallback)", tresultDetail(fallback));
    if (!acceptedArrangement(fallback)) {
      // There is no return here, so lastError can hold this note although the method goes on to
      // return true. Callers must judge by the result, not by whether the text is empty.
      d.lastError = "setBusArrangements rejected (continuing with plugin default layout), primary=" +
                    std::to_string(primary) + ", fallback=" + std::to_string(fallback);
    }
  }

  // Every audio bus is switched on, including those without channels, and before setActive. A
  // refusal is logged but does not end the set-up.
  for (int32 i = 0; i < inputBuses; ++i) {
    logHostCall(d.plugin, "IComponent::activateBus(input)", indexDetail(i, d.component->activateBus(kAudio, kInput, i, 1)));
  }
  for (int32 i = 0; i < outputBuses; ++i) {
    logHostCall(d.plugin, "IComponent::activateBus(output)",
                indexDetail(i, d.component->activateBus(kAudio, kOutput, i, 1)));
  }
  // Unlike audio buses, a surplus is no error: 100 reported event inputs lead to 64 activations. A
  // count of zero or less skips the loop.
  const int32 eventInputs = std::min(d.component->getBusCount(kEvent, kInput), kMaxEventBusesActivated);
  for (int32 i = 0; i < eventInputs; ++i) {
    logHostCall(d.plugin, "IComponent::activateBus(event input)",
                indexDetail(i, d.component->activateBus(kEvent, kInput, i, 1)));
  }

  d.activeInputBusCount = inputBuses;
  d.activeOutputBusCount = outputBuses;
  d.totalInputChannels = assignOffsets(d.inputBusChannels, d.inputChannelOffsets);
  d.totalOutputChannels = assignOffsets(d.outputBusChannels, d.outputChannelOffsets);
  // The bus limit alone does not bound memory, because a single bus may report any number of
  // channels and each channel gets its own scratch buffer. 256 channels pass; 257 fail before
  // those buffers are made.
  if (d.totalInputChannels > kMaxChannelsPerDirection || d.totalOutputChannels > kMaxChannelsPerDirection) {
    d.lastError = "Plugin reports more audio channels than the host supports (inputs=" +
                  std::to_string(d.totalInputChannels) + ", outputs=" + std::to_string(d.totalOutputChannels) + ")";
    return false;
  }

  // An instrument without inputs is played from events; an effect without them
  // still gets the channel's audio, and every plug-in gets somewhere to write.
  if (d.activeInputBusCount == 0 && inputChannels > 0 && !d.isInstrument) {
    // This bus exists only on the host's side: inputBusCount stays 0 while activeInputBusCount
    // becomes 1. The vectors were empty until now, so the pushed entry is bus 0 at offset 0.
    // Buffer code has to go by the active counts.
    d.activeInputBusCount = 1;
    d.inputBusChannels.push_back(inputChannels);
    d.inputChannelOffsets.push_back(0);
    d.totalInputChannels = inputChannels;
  }
  if (d.activeOutputBusCount == 0 && outputChannels > 0) {
    d.activeOutputBusCount = 1;
    d.outputBusChannels.push_back(outputChannels);
    d.outputChannelOffsets.push_back(0);
    d.totalOutputChannels = outputChannels;
  }

  // The scratch buffers and channel pointers hold float, so a plug-in that refuses kSample32
  // cannot be run.
  if (d.audioProcessor->canProcessSampleSize(kSample32) != kResultOk) {
    d.lastError = "Plugin does not support 32-bit float processing";
    return false;
  }
  ProcessSetup setup{kRealtime, kSample32, maxBlockSize, sampleRate};
  if (d.audioProcessor->setupProcessing(setup) != kResultOk) {
    d.lastError = "setupProcessing failed";
    return false;
  }
  // Asked only after setupProcessing, because a plug-in may derive its latency from the sample
  // rate and block size.
  d.latencySamples = static_cast<int32>(d.audioProcessor->getLatencySamples());
  if (d.component->setActive(1) != kResultOk) {
    d.lastError = "component->setActive(true) failed";
    return false;
  }
  // Set only once the call has succeeded, so that releasePlugin deactivates just what was really
  // activated. The processing flag follows the same rule.
  d.componentActive = true;
  if (d.audioProcessor->setProcessing(1) != kResultOk) {
    d.lastError = "processor->setProcessing(true) failed";
    return false;
  }
  d.processing = true;

  // Everything a block needs, so that the audio thread never allocates.
  const std::size_t frames = static_cast<std::size_t>(std::max(maxBlockSize, 0));
  // Inputs and outputs share this array: two active inputs and one active output make three
  // entries. The counts include the buses added by the host.
  d.busBuffers.assign(static_cast<std::size_t>(d.activeInputBusCount + d.activeOutputBusCount), AudioBusBuffers{});
  d.inputBusPointers.assign(static_cast<std::size_t>(d.activeInputBusCount), {});
  d.outputBusPointers.assign(static_cast<std::size_t>(d.activeOutputBusCount), {});
  // One slot per channel of the bus, all null for now: channels {2, 6} give tables of two and six
  // pointers.
  for (std::size_t b = 0; b < d.inputBusPointers.size(); ++b) {
    d.inputBusPointers[b].assign(static_cast<std::size_t>(std::max(d.inputBusChannels[b], 0)), nullptr);
  }
  for (std::size_t b = 0; b < d.outputBusPointers.size(); ++b) {
    d.outputBusPointers[b].assign(static_cast<std::size_t>(std::max(d.outputBusChannels[b], 0)), nullptr);
  }
  // One zeroed buffer of maxBlockSize samples per channel, found at the bus's offset plus the
  // channel's index: with offsets {0, 2}, channel 1 of bus 1 is buffer 3. The totals must
  // therefore be final by this point.
  d.inputScratch.assign(static_cast<std::size_t>(std::max(d.totalInputChannels, 0)), std::vector<float>(frames, 0.0f));
  d.outputScratch.assign(static_cast<std::size_t>(std::max(d.totalOutputChannels, 0)),
                         std::vector<float>(frames, 0.0f));
  return true;
}

// Takes the set-up apart in reverse. From the handler on, each step tests its own flag or pointer,
// which makes it fit an instance whose set-up stopped halfway. Nothing here locks, so no block may
// be in progress.
void Vst3PluginInstance::releasePlugin() {
  Impl& d = *impl_;
  closeEditor();
  disconnectComponents();
  // The controller lets go of the handler first, then the handler is cut off from its instance.
  // The host's own reference goes last because detachOwner is reached through it.
  if (d.controller) {
    logHostCall(d.plugin, "IEditController::setComponentHandler(nullptr)",
                tresultDetail(d.controller->setComponentHandler(nullptr)));
  }
  // A plug-in that keeps the handler past this point reaches no instance through it.
  if (d.componentHandler) static_cast<ComponentHandler*>(d.componentHandler.get())->detachOwner();
  d.componentHandler.reset();
  // VST3 wants processing switched off before the component is deactivated, the mirror image of
  // the set-up.
  if (d.processing) {
    d.audioProcessor->setProcessing(0);
    d.processing = false;
  }
  if (d.componentActive) {
    d.component->setActive(0);
    d.componentActive = false;
  }
  // When one object serves as both component and controller, it must be terminated once only,
  // which the component's branch does. A separate controller is terminated here, ahead of the
  // component.
  if (d.controller && d.controllerIsSeparate) {
    if (auto base = queryVst3<IPluginBase>(d.controller)) base->terminate();
  }
  if (d.component) {
    if (auto base = queryVst3<IPluginBase>(d.component)) base->terminate();
  }
  // The references are dropped only now because the calls above, terminate included, are made
  // through them.
  d.controller.reset();
  d.audioProcessor.reset();
  d.component.reset();
  d.controllerIsSeparate = false;
}

}  // namespace AUDIO_PROCESSING
