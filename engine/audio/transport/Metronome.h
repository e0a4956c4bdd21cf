#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "audio/devices/DeviceTypes.h"
#include "TempoMap.h"
#include "Transport.h"

namespace AUDIO_PROCESSING {

struct MetronomeConfig {
  bool enabled = false;
  std::uint8_t sound = 0;  // 0 click, 1 bell
  bool accentFirstBeat = true;
  float accentGain = 1.0f;
  float beatGain = 1.0f;
  std::uint32_t countInBars = 0;
};

struct MetronomeGridSegment {
  std::uint64_t startTick = 0;
  std::uint32_t ticksPerBeat = 960;
  std::uint32_t beatsPerBar = 4;
};

struct MetronomeGrid {
  static constexpr std::uint32_t kMaxSegments = 128;
  std::array<MetronomeGridSegment, kMaxSegments> segments{};
  std::uint32_t count = 0;
};

struct ClickVoice {
  bool active = false;
  float phase = 0.0f;
  float phaseIncrement = 0.0f;
  float amplitude = 0.0f;
  float decay = 0.0f;
  std::int32_t remainingSamples = 0;
  bool square = false;
  std::int32_t startOffset = 0;
};

// The click generator and count-in. Settings are whole-value atomics written by
// the control thread; the grid is double-buffered; voices belong to the audio thread.
//
// Grid hand-shake: the audio thread announces the grid state it renders with
// (`gridReader_`, confirmed against `gridState_` so the announcement is never
// stale) and withdraws it when the block's beats are found. A writer fills only
// the grid nobody announced, so a second change within one block waits until
// the audio thread has let go of the grid it would overwrite.
class Metronome {
 public:
  static constexpr int kVoices = 4;
  // How long setGrid waits for the audio thread to finish with the old grid.
  static constexpr std::chrono::milliseconds kGridWait{250};

  enum class GridChange { Stored, TooManySegments, Busy };

  void prepare(double sampleRate);
  void configure(const MetronomeConfig& config);
  MetronomeConfig config() const;
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  // Control thread (one writer at a time).
  GridChange setGrid(const MetronomeGridSegment* segments, std::uint32_t count);
  std::uint32_t countInSamples(const TempoMap& tempoMap, std::int64_t samplePosition) const;
  void render(const TransportBlock& block, const TempoMap& tempoMap, const AudioBufferView& outputs);

  static const MetronomeGridSegment& findSegment(const MetronomeGrid& grid, std::uint64_t tick);
  const std::array<ClickVoice, kVoices>& voices() const { return voices_; }
  double sampleRate() const { return sampleRate_; }

 private:
  void triggerClick(std::int32_t offset, bool downbeat, const MetronomeConfig& config);
  // Control side: the grid in use.
  const MetronomeGrid& activeGrid() const { return grids_[gridState_.load(std::memory_order_acquire) & 1u]; }
  // Audio side: announce the current grid state and return it; withdraw it after use.
  std::uint32_t enterGrid();
  void leaveGrid() { gridReader_.store(kNoReader, std::memory_order_seq_cst); }

  static constexpr std::uint32_t kNoReader = 0xFFFFFFFFu;

  double sampleRate_ = 48000.0;
  std::atomic<bool> enabled_{false};
  std::atomic<std::uint8_t> sound_{0};
  std::atomic<bool> accentFirstBeat_{true};
  std::atomic<float> accentGain_{1.0f};
  std::atomic<float> beatGain_{1.0f};
  std::atomic<std::uint32_t> countInBars_{0};
  std::array<MetronomeGrid, 2> grids_{};
  // Bit 0: index of the grid in use; the bits above count the switches.
  std::atomic<std::uint32_t> gridState_{0};
  std::atomic<std::uint32_t> gridReader_{kNoReader};
  std::array<ClickVoice, kVoices> voices_{};
  std::uint64_t lastClickTick_ = 0;
  bool lastClickValid_ = false;
};

}  // namespace AUDIO_PROCESSING
