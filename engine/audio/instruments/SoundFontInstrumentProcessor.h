#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/instruments/ProcessorIface.h"
#include "audio/instruments/soundfont/SoundFontSynth.h"

namespace AUDIO_PROCESSING {

// A bank file larger than this is refused before a byte of it is read; the
// banks Velmor plays are a few hundred megabytes at most.
inline constexpr std::uint64_t kMaxSoundFontBankBytes = std::uint64_t{1} << 30;

// An instrument spec split into its file and its preset selector.
struct InstrumentSpecParts {
  std::string file;
  std::int32_t program = -1;  // -1: none or an invalid selector
  bool drums = false;
};
// "file", "file#<0..127>" or "file#drums", split at the first "#".
InstrumentSpecParts splitInstrumentSpec(const std::string& spec);

// The built-in instrument that plays one preset of a SoundFont 2 bank on
// synthesizer channel 0, whatever MIDI channel an event names. A bank named
// sonivox.sf2 that cannot be read is replaced by the bank linked into the engine.
// Only regular files are opened: a FIFO or device named like a bank would block
// the control thread in its open or read for ever. Processors of one bank file share
// its decoded presets and samples (SoundFontBankCache); each has its own synthesizer.
//
// Each event plays at its own frame of the block: processEvents queues the block's
// events and process renders the block in pieces between their frames. Pieces are
// also cut where the synthesizer's control blocks fall on the processor's running
// frame count, so a block of any length renders the same samples as 64-frame blocks.
class SoundFontInstrumentProcessor final : public BuiltinInstrumentIface {
 public:
  // Events one block can queue: as many as the engine hands a channel in a block.
  static constexpr std::size_t kEventQueueCapacity = 512;

  SoundFontInstrumentProcessor() = default;

  void process(const AudioBufferView& buffer) override;
  void processEvents(const MidiEventView& events) override;
  void setTempo(double) override {}
  bool prepare(double sampleRate, std::int32_t maxBlockFrames, std::int32_t inputChannels,
               std::int32_t outputChannels) override;
  void reset() override;
  bool isLoaded() const override { return loaded_; }

  bool load(const std::string& spec) override;
  const std::string& path() const override { return path_; }
  std::int32_t activeVoiceCount() const override { return synth_ ? synth_->activeVoiceCount() : 0; }
  float outputPeakCh0() const override { return peakCh0_.load(std::memory_order_relaxed); }
  float outputPeakCh1() const override { return peakCh1_.load(std::memory_order_relaxed); }
  std::uint64_t noteOnsFed() const override { return noteOnsFed_.load(std::memory_order_relaxed); }
  std::uint64_t pitchBendEventsFed() const override { return pitchBendEventsFed_.load(std::memory_order_relaxed); }
  std::uint64_t ccEventsFed() const override { return ccEventsFed_.load(std::memory_order_relaxed); }
  std::uint64_t articulationSwitchesFed() const override { return 0; }
  std::uint8_t currentArticulation() const override { return 0; }
  std::uint64_t mappedArticulationCount() const override { return 0; }
  std::string statusJson() const override;
  const std::string& firstUnknownOpcode() const override { return noOpcode_; }
  std::string loadError() const override { return loadError_; }

  // For tests: the synthesizer of the loaded bank, or none.
  const SoundFontSynth* synth() const { return synth_.get(); }
  std::int32_t program() const { return program_; }
  bool drums() const { return drums_; }
  bool embedded() const { return embedded_; }

 private:
  // One event waiting for its frame of the next block.
  struct QueuedEvent {
    std::int32_t frame = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
  };

  void applyOutput();
  void applyEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void applyQueuedEvents();
  void renderPiece(const AudioBufferView& buffer, std::int32_t offset, std::int32_t frames);

  std::unique_ptr<SoundFontSynth> synth_;
  std::string path_;
  std::int32_t program_ = -1;
  bool drums_ = false;
  std::int32_t presetCount_ = 0;
  bool embedded_ = false;
  bool prepared_ = false;
  bool loaded_ = false;
  double sampleRate_ = 0.0;
  std::int32_t maxBlockFrames_ = 0;
  std::vector<float> renderBuffer_;
  // Audio thread only: the events of the coming block in frame order (equal frames in
  // arrival order), and the frames rendered since load modulo a control block.
  std::array<QueuedEvent, kEventQueueCapacity> queue_{};
  std::size_t queued_ = 0;
  std::int32_t controlPhase_ = 0;
  std::atomic<float> peakCh0_{0.0f};
  std::atomic<float> peakCh1_{0.0f};
  std::atomic<std::uint64_t> noteOnsFed_{0};
  std::atomic<std::uint64_t> pitchBendEventsFed_{0};
  std::atomic<std::uint64_t> ccEventsFed_{0};
  std::string noOpcode_;
  std::string loadError_;
};

}  // namespace AUDIO_PROCESSING
