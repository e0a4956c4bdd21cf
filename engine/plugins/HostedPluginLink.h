#pragma once

#include <memory>
#include <utility>

#include "audio/instruments/ProcessorIface.h"
#include "plugins/Vst3Processor.h"

namespace AUDIO_PROCESSING {

// What a channel's processor chain holds for a hosted plug-in: the chain owns
// this link, the link shares the processor with the registry slot and with any
// UI-thread task still working on it. Whoever lets go last frees the processor,
// so a late UI-thread step or a slow editor close never touches freed memory.
class HostedPluginLink final : public PluginProcessorIface {
 public:
  explicit HostedPluginLink(std::shared_ptr<Vst3Processor> processor) : processor_(std::move(processor)) {}

  void process(const AudioBufferView& buffer) override { processor_->process(buffer); }
  void processEvents(const MidiEventView& events) override { processor_->processEvents(events); }
  void setTempo(double bpm) override { processor_->setTempo(bpm); }
  bool prepare(double sampleRate, std::int32_t maxBlockFrames, std::int32_t inputChannels,
               std::int32_t outputChannels) override {
    return processor_->prepare(sampleRate, maxBlockFrames, inputChannels, outputChannels);
  }
  void reset() override { processor_->reset(); }
  bool isLoaded() const override { return processor_->isLoaded(); }
  void setTransport(const ProcessorTransport& transport) override { processor_->setTransport(transport); }
  bool isMidiEffect() const override { return processor_->isMidiEffect(); }
  MidiEventView forwardedEvents() const override { return processor_->forwardedEvents(); }

  const std::shared_ptr<Vst3Processor>& processor() const { return processor_; }

 private:
  std::shared_ptr<Vst3Processor> processor_;
};

}  // namespace AUDIO_PROCESSING
