#pragma once

#include <cstdint>
#include <string>

#include "audio/devices/DeviceTypes.h"
#include "audio/midi/MidiScheduleEvent.h"

namespace AUDIO_PROCESSING {

// The read-only view over one block's events for one processor of a channel's
// chain: the channel's events for the first, what the one before it forwarded for
// the others.
struct MidiEventView {
  const MidiScheduleEvent* events = nullptr;
  std::uint32_t count = 0;
  std::int64_t blockStartSample = 0;
};

// The transport as every processor of one block sees it (audio thread).
struct ProcessorTransport {
  bool playing = false;
  // The block's first frame on the transport, and in quarter notes through the tempo map.
  std::int64_t projectTimeSamples = 0;
  double projectTimeMusic = 0.0;
  // Where the bar holding the block's first frame starts, in quarter notes.
  double barPositionMusic = 0.0;
  double tempo = 120.0;
  // The engine's schedule carries no meter: every bar is 4/4.
  std::int32_t timeSigNumerator = 4;
  std::int32_t timeSigDenominator = 4;
  // Monotonic clock at the block's start, in nanoseconds.
  std::int64_t systemTimeNanos = 0;
  // Frames rendered since the engine started, whatever the transport does.
  std::int64_t continuousTimeSamples = 0;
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
  // Audio thread, once a block before processEvents.
  virtual void setTransport(const ProcessorTransport&) {}
  // A MIDI effect: events in, events out, no audio of its own. It sits before the
  // channel's instrument and its output events feed the next processor.
  virtual bool isMidiEffect() const { return false; }
  // Audio thread, after process: the events this processor hands to the next one
  // in the chain this block (none by default).
  virtual MidiEventView forwardedEvents() const { return {}; }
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
