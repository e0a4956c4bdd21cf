#pragma once

#include <array>
#include <cstdint>

namespace AUDIO_PROCESSING {

// One tempo change: from `tick` on, `tempoMilliBpm` holds until the next point.
struct TempoPoint {
  std::uint64_t tick = 0;
  std::int64_t sample = 0;
  std::uint32_t tempoMilliBpm = 120000;
  std::uint32_t reserved = 0;
};

inline constexpr std::uint32_t kMaxTempoPoints = 128;

// The flat copy of a tempo map that crosses threads (scaled points only).
struct TempoMapSnapshot {
  std::uint32_t version = 1;
  std::uint32_t revision = 0;
  std::uint32_t ticksPerQuarter = 960;
  std::uint32_t sampleRate = 48000;
  std::uint32_t pointCount = 1;
  std::uint32_t reserved = 0;
  std::array<TempoPoint, kMaxTempoPoints> points{};
};

// A Q32 fixed-point tick with zero fraction; ticks of 2^31 and more saturate to the largest value.
std::int64_t toTickQ32(std::uint64_t tick);

// Conversion between ticks and sample frames through a list of tempo points.
// No lock of its own; the owner serialises access. Allocation-free.
class TempoMap {
 public:
  TempoMap();

  bool load(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, const std::uint64_t* ticks,
            const std::uint32_t* tempos, std::uint32_t count);
  void reset(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, std::uint32_t tempoMilliBpm);
  void setTempoScale(double scale);
  // The same points and scale at another sample rate.
  void setSampleRate(std::uint32_t sampleRate);
  bool loadSnapshot(const TempoMapSnapshot& snapshot);
  TempoMapSnapshot snapshot() const;
  void snapshotInto(TempoMapSnapshot& out) const;

  const TempoPoint& pointAt(std::uint32_t index) const;
  std::uint64_t sampleToTick(std::int64_t samplePosition) const;
  std::int64_t tickToSample(std::uint64_t tick) const;
  std::int64_t tickToSampleFrom(const TempoPoint& point, std::uint64_t tick) const;

  std::uint32_t pointCount() const { return pointCount_; }
  std::uint32_t revision() const { return revision_; }
  std::uint32_t sampleRate() const { return sampleRate_; }
  std::uint32_t ticksPerQuarter() const { return ticksPerQuarter_; }
  double tempoScale() const { return tempoScale_; }

 private:
  std::array<TempoPoint, kMaxTempoPoints> points_{};
  std::uint32_t pointCount_ = 1;
  std::array<TempoPoint, kMaxTempoPoints> basePoints_{};
  std::uint32_t basePointCount_ = 1;
  double tempoScale_ = 1.0;
  std::uint32_t revision_ = 1;
  std::uint32_t sampleRate_ = 48000;
  std::uint32_t ticksPerQuarter_ = 960;
};

}  // namespace AUDIO_PROCESSING
