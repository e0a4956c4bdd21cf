#include "Metronome.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace AUDIO_PROCESSING {
namespace {

struct ClickSound {
  bool square;
  float frequency;
  float accentFrequency;
  float duration;
};
constexpr ClickSound kBell{false, 988.0f, 1568.0f, 0.14f};
constexpr ClickSound kClick{true, 1400.0f, 2200.0f, 0.04f};
// A click of gain 1.0 starts at this level: the default click leaves the engine's
// master stage (calibration trim 2.0) at 0.8, under full scale, and a square wave at
// full scale is far louder than any note beside it.
constexpr float kClickLevel = 0.4f;

float clampGain(float gain) {
  if (!std::isfinite(gain) || !(gain > 0.0f)) return 0.0f;
  return std::min(gain, 4.0f);
}

// a * b * c for non-negative factors, saturating at the int64 range.
std::int64_t saturatingProduct(std::uint64_t a, std::uint64_t b, std::int64_t c) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t ab = 0;
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &ab) || ab > static_cast<std::uint64_t>(kMax)) return kMax;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(ab), c, &out)) return kMax;
  return out;
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The length in samples of the beat that starts at `tick`.
std::int64_t beatLength(const TempoMap& map, std::uint64_t tick, std::uint32_t ticksPerBeat) {
  return saturatingSub(map.tickToSample(saturatingAdd(tick, ticksPerBeat)), map.tickToSample(tick));
}

}  // namespace

void Metronome::prepare(double sampleRate) {
  if (!std::isfinite(sampleRate) || !(sampleRate > 0.0)) sampleRate = 48000.0;
  sampleRate_ = sampleRate;
  for (ClickVoice& v : voices_) v = ClickVoice{};
  lastClickTick_ = 0;
  lastClickValid_ = false;
}

void Metronome::configure(const MetronomeConfig& config) {
  sound_.store(config.sound, std::memory_order_relaxed);
  accentFirstBeat_.store(config.accentFirstBeat, std::memory_order_relaxed);
  accentGain_.store(clampGain(config.accentGain), std::memory_order_relaxed);
  beatGain_.store(clampGain(config.beatGain), std::memory_order_relaxed);
  countInBars_.store(config.countInBars, std::memory_order_relaxed);
  enabled_.store(config.enabled, std::memory_order_relaxed);
}

MetronomeConfig Metronome::config() const {
  MetronomeConfig c;
  c.enabled = enabled_.load(std::memory_order_relaxed);
  c.sound = sound_.load(std::memory_order_relaxed);
  c.accentFirstBeat = accentFirstBeat_.load(std::memory_order_relaxed);
  c.accentGain = accentGain_.load(std::memory_order_relaxed);
  c.beatGain = beatGain_.load(std::memory_order_relaxed);
  c.countInBars = countInBars_.load(std::memory_order_relaxed);
  return c;
}

Metronome::GridChange Metronome::setGrid(const MetronomeGridSegment* segments, std::uint32_t count) {
  if (count > MetronomeGrid::kMaxSegments) return GridChange::TooManySegments;
  const std::uint32_t state = gridState_.load(std::memory_order_relaxed);
  const std::uint32_t target = 1u - (state & 1u);
  // The audio thread may still render with the grid this change would fill.
  const auto deadline = std::chrono::steady_clock::now() + kGridWait;
  for (;;) {
    const std::uint32_t reader = gridReader_.load(std::memory_order_seq_cst);
    if (reader == kNoReader || (reader & 1u) != target) break;
    if (std::chrono::steady_clock::now() >= deadline) return GridChange::Busy;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  MetronomeGrid& grid = grids_[target];
  grid.count = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    MetronomeGridSegment s = segments[i];
    if (s.ticksPerBeat == 0) s.ticksPerBeat = 960;
    if (s.beatsPerBar == 0) s.beatsPerBar = 4;
    grid.segments[grid.count++] = s;
  }
  gridState_.store((((state >> 1) + 1u) << 1) | target, std::memory_order_seq_cst);
  return GridChange::Stored;
}

std::uint32_t Metronome::enterGrid() {
  std::uint32_t state = gridState_.load(std::memory_order_seq_cst);
  for (;;) {
    gridReader_.store(state, std::memory_order_seq_cst);
    const std::uint32_t again = gridState_.load(std::memory_order_seq_cst);
    if (again == state) return state;
    state = again;
  }
}

const MetronomeGridSegment& Metronome::findSegment(const MetronomeGrid& grid, std::uint64_t tick) {
  static const MetronomeGridSegment kDefault{};
  if (grid.count == 0) return kDefault;
  for (std::uint32_t i = grid.count; i-- > 0;) {
    if (grid.segments[i].startTick <= tick) return grid.segments[i];
  }
  return grid.segments[0];
}

std::uint32_t Metronome::countInSamples(const TempoMap& tempoMap, std::int64_t samplePosition) const {
  const MetronomeConfig c = config();
  if (!c.enabled || c.countInBars == 0) return 0;
  const std::uint64_t tick = tempoMap.sampleToTick(std::max<std::int64_t>(0, samplePosition));
  const MetronomeGridSegment& segment = findSegment(activeGrid(), tick);
  const std::int64_t beat = beatLength(tempoMap, tick, segment.ticksPerBeat);
  if (beat <= 0) return 0;
  const auto cap = static_cast<std::uint32_t>(std::min(sampleRate_ * 120.0, 4294967295.0));
  const std::int64_t total = saturatingProduct(segment.beatsPerBar, c.countInBars, beat);
  return static_cast<std::uint32_t>(std::min<std::int64_t>(cap, total));
}

void Metronome::triggerClick(std::int32_t offset, bool downbeat, const MetronomeConfig& config) {
  const bool accent = downbeat && config.accentFirstBeat;
  const float gain = accent ? config.accentGain : config.beatGain;
  if (!(gain > 0.0f)) return;
  ClickVoice* voice = nullptr;
  for (ClickVoice& v : voices_) {
    if (!v.active) {
      voice = &v;
      break;
    }
  }
  if (voice == nullptr) return;
  const ClickSound& sound = config.sound == 1 ? kBell : kClick;
  const float rate = static_cast<float>(sampleRate_);
  const float frequency = accent ? sound.accentFrequency : sound.frequency;
  const auto n = static_cast<std::int32_t>(rate * sound.duration);
  const float ratio = gain > 0.0001f ? 0.0001f / gain : 0.5f;
  const float decay = n > 0 ? std::pow(ratio, 1.0f / static_cast<float>(n)) : 0.0f;
  voice->active = true;
  voice->phase = 0.0f;
  voice->amplitude = gain * kClickLevel;
  voice->phaseIncrement = frequency / rate;
  voice->decay = decay;
  voice->remainingSamples = std::max(1, n);
  voice->square = config.sound != 1;
  voice->startOffset = std::max(0, offset);
}

void Metronome::render(const TransportBlock& block, const TempoMap& tempoMap, const AudioBufferView& outputs) {
  const std::int32_t frames = std::min(outputs.frameCount(), block.frames);
  if (frames <= 0) return;
  if (block.seeked || block.loopWrapped || block.playbackState != kPlaying) lastClickValid_ = false;
  const MetronomeConfig c = config();
  if (c.enabled && block.playbackState == kPlaying) {
    const MetronomeGrid& grid = grids_[enterGrid() & 1u];
    const std::int64_t blockStart = block.blockStart;
    const std::int64_t blockEnd = blockStart + frames;
    if (block.prerolling) {
      const std::int64_t target = block.prerollTarget;
      const std::uint64_t tick = tempoMap.sampleToTick(std::max<std::int64_t>(0, target));
      const MetronomeGridSegment& segment = findSegment(grid, tick);
      const std::int64_t beat = beatLength(tempoMap, tick, segment.ticksPerBeat);
      if (beat > 0) {
        const std::uint64_t n = static_cast<std::uint64_t>(segment.beatsPerBar) * c.countInBars;
        const std::uint64_t last =
            target < blockStart
                ? 0
                : std::min<std::uint64_t>(
                      static_cast<std::uint64_t>(saturatingSub(target, blockStart)) / static_cast<std::uint64_t>(beat),
                      n);
        const std::uint64_t first =
            target < blockEnd
                ? 1
                : static_cast<std::uint64_t>(saturatingSub(target, blockEnd)) / static_cast<std::uint64_t>(beat) + 1;
        // k counts down from `last` to `first`: positions rise through the block.
        for (std::uint64_t k = last; k >= first && k >= 1; --k) {
          const std::int64_t p = target - static_cast<std::int64_t>(k) * beat;  // k * beat <= target - blockStart
          if (p >= blockStart && p < blockEnd) {
            triggerClick(static_cast<std::int32_t>(p - blockStart), (n - k) % segment.beatsPerBar == 0, c);
          }
        }
      }
    }
    // Normal playback. When a count-in ends inside this block, the beats from its
    // target to the block's end belong to playback and are clicked here too;
    // otherwise the first beat of playback would be lost whenever the count-in
    // length is not a multiple of the block length.
    const std::int64_t scanStart = block.prerolling ? block.prerollTarget : blockStart;
    if (scanStart >= 0 && scanStart < blockEnd && (!block.prerolling || scanStart >= blockStart)) {
      const std::uint64_t startTick = tempoMap.sampleToTick(scanStart);
      const std::uint64_t endTick = tempoMap.sampleToTick(blockEnd);
      const MetronomeGridSegment& segment = findSegment(grid, startTick);
      const std::uint64_t tpb = segment.ticksPerBeat;
      const std::uint64_t offset = startTick > segment.startTick ? startTick - segment.startTick : 0;
      std::uint64_t index = offset / tpb;
      std::uint64_t t = segment.startTick + index * tpb;
      if (!(saturatingAdd(t, 4) >= startTick)) {
        t += tpb;
        ++index;
      }
      for (; t < endTick; t = saturatingAdd(t, tpb), ++index) {
        if (!(lastClickValid_ && t == lastClickTick_)) {
          const std::int64_t s = tempoMap.tickToSample(t);
          if (s < blockEnd) {
            triggerClick(static_cast<std::int32_t>(std::max(s, scanStart) - blockStart),
                         index % segment.beatsPerBar == 0, c);
            lastClickTick_ = t;
            lastClickValid_ = true;
          }
        }
        if (t == std::numeric_limits<std::uint64_t>::max()) break;
      }
    }
    leaveGrid();  // the segments found above are not used past this point
  }

  const std::int32_t channels = outputs.channelCount();
  for (ClickVoice& v : voices_) {
    if (!v.active) continue;
    const std::int32_t start = std::min(v.startOffset, frames);
    v.startOffset = 0;
    for (std::int32_t i = start; i < frames; ++i) {
      if (v.remainingSamples <= 0) break;
      float value = v.square ? (v.phase < 0.5f ? 1.0f : -1.0f) : std::sin(v.phase * 6.28318530717958647692f);
      value *= v.amplitude;
      for (std::int32_t ch = 0; ch < channels; ++ch) {
        if (float* out = outputs.channel(ch)) out[i] += value;
      }
      v.phase += v.phaseIncrement;
      if (v.phase >= 1.0f) v.phase -= 1.0f;
      v.amplitude *= v.decay;
      --v.remainingSamples;
    }
    if (v.remainingSamples <= 0) v.active = false;
  }
}

}  // namespace AUDIO_PROCESSING
