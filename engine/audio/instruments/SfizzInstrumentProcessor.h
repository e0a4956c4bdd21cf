#pragma once

#include <memory>
#include <string>

#include "audio/instruments/ProcessorIface.h"

namespace AUDIO_PROCESSING {

// The built-in instrument for SFZ files: our SFZ player (platform/sfz) fed with
// the channel's events, with articulation ids turned into keyswitches through
// the map beside the .sfz file.
class SfizzInstrumentProcessor final : public BuiltinInstrumentIface {
 public:
  SfizzInstrumentProcessor();
  ~SfizzInstrumentProcessor() override;
  SfizzInstrumentProcessor(const SfizzInstrumentProcessor&) = delete;
  SfizzInstrumentProcessor& operator=(const SfizzInstrumentProcessor&) = delete;

  void process(const AudioBufferView& buffer) override;
  void processEvents(const MidiEventView& events) override;
  void setTempo(double bpm) override;
  bool prepare(double sampleRate, std::int32_t maxBlockFrames, std::int32_t inputChannels,
               std::int32_t outputChannels) override;
  void reset() override;
  bool isLoaded() const override;

  bool load(const std::string& path) override;
  const std::string& path() const override;
  std::int32_t activeVoiceCount() const override;
  float outputPeakCh0() const override;
  float outputPeakCh1() const override;
  std::uint64_t noteOnsFed() const override;
  std::uint64_t pitchBendEventsFed() const override;
  std::uint64_t ccEventsFed() const override;
  std::uint64_t articulationSwitchesFed() const override;
  std::uint8_t currentArticulation() const override;
  std::uint64_t mappedArticulationCount() const override;
  std::string statusJson() const override;
  const std::string& firstUnknownOpcode() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace AUDIO_PROCESSING
