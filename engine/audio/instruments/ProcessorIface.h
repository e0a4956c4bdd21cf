#pragma once

#include <cstdint>
#include <string>

#include "audio/devices/DeviceTypes.h"
#include "audio/midi/MidiScheduleEvent.h"

namespace AUDIO_PROCESSING {

// The read-only view over one block's events for one channel's first processor.
struct MidiEventView {
  const MidiScheduleEvent* events = nullptr;
  std::uint32_t count = 0;
  std::int64_t blockStartSample = 0;
};

// A sound source or effect in a channel's processor chain. Deleted on the
// control thread only; process, processEvents, setTempo and reset run on the
// audio thread. Failures are reported by results, never by exceptions.
class ProcessorIface {
 public:
  virtual ~ProcessorIface() = default;
  virtual void process(const AudioBufferView& buffer) = 0;
  virtual void processEvents(const MidiEventView& events) = 0;
  virtual void setTempo(double bpm) = 0;
  virtual bool prepare(double sampleRate, std::int32_t maxBlockFrames, std::int32_t inputChannels,
                       std::int32_t outputChannels) = 0;
  virtual void reset() = 0;
  virtual bool isLoaded() const = 0;
};

// A processor that can be attached to a channel's chain.
class PluginProcessorIface : public ProcessorIface {};

// The engine's own instruments: load an instrument file and report playing figures.
class BuiltinInstrumentIface : public PluginProcessorIface {
 public:
  virtual bool load(const std::string& path) = 0;
  virtual const std::string& path() const = 0;
  virtual std::int32_t activeVoiceCount() const = 0;
  virtual float outputPeakCh0() const = 0;
  virtual float outputPeakCh1() const = 0;
  virtual std::uint64_t noteOnsFed() const = 0;
  virtual std::uint64_t pitchBendEventsFed() const = 0;
  virtual std::uint64_t ccEventsFed() const = 0;
  virtual std::uint64_t articulationSwitchesFed() const = 0;
  virtual std::uint8_t currentArticulation() const = 0;
  virtual std::uint64_t mappedArticulationCount() const = 0;
  // Members written as ",\"key\":value" pairs, no braces.
  virtual std::string statusJson() const = 0;
  virtual const std::string& firstUnknownOpcode() const = 0;
  // Why the last load failed, when the instrument can tell; empty otherwise.
  virtual std::string loadError() const { return {}; }
};

}  // namespace AUDIO_PROCESSING
