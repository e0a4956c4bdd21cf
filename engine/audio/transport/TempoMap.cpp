#include "TempoMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace AUDIO_PROCESSING {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

std::uint32_t atLeast1000(std::uint32_t tempo) { return tempo < 1000 ? 1000 : tempo; }

// Nearest integer, ties to even, saturating to the int64 range.
std::int64_t roundToSample(double x) {
  if (std::isnan(x)) return 0;
  if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(x));
}

}  // namespace

// Ticks from 2^31 on have no Q32 form: they read as the largest one rather than
// wrapping into negative positions (a seek to the last sample gets there).
std::int64_t toTickQ32(std::uint64_t tick) {
  if (tick > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(tick << 32);
}

TempoMap::TempoMap() {
  points_.fill(TempoPoint{});
  basePoints_.fill(TempoPoint{});
}

std::int64_t TempoMap::tickToSampleFrom(const TempoPoint& point, std::uint64_t tick) const {
  const std::uint64_t delta = tick > point.tick ? tick - point.tick : 0;
  const double tempo = static_cast<double>(atLeast1000(point.tempoMilliBpm));
  const double x = static_cast<double>(delta) / static_cast<double>(ticksPerQuarter_) * 60000.0 / tempo *
                       static_cast<double>(sampleRate_) +
                   static_cast<double>(point.sample);
  return roundToSample(x);
}

const TempoPoint& TempoMap::pointAt(std::uint32_t index) const { return points_[std::min(index, pointCount_ - 1)]; }

std::int64_t TempoMap::tickToSample(std::uint64_t tick) const {
  std::uint32_t used = 0;
  for (std::uint32_t i = 1; i < pointCount_ && points_[i].tick <= tick; ++i) used = i;
  return tickToSampleFrom(points_[used], tick);
}

std::uint64_t TempoMap::sampleToTick(std::int64_t samplePosition) const {
  std::uint32_t used = 0;
  for (std::uint32_t i = 1; i < pointCount_ && points_[i].sample <= samplePosition; ++i) used = i;
  const TempoPoint& point = points_[used];
  // The difference of two int64 values fits a double's range even when it overflows int64.
  const double delta =
      samplePosition > point.sample ? static_cast<double>(samplePosition) - static_cast<double>(point.sample) : 0.0;
  const double tempo = static_cast<double>(atLeast1000(point.tempoMilliBpm));
  const double x = delta / static_cast<double>(sampleRate_) * tempo / 60000.0 * static_cast<double>(ticksPerQuarter_);
  if (!(x > 0.0)) return point.tick;
  const double rounded = std::nearbyint(x);
  if (rounded >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  const auto ticks = static_cast<std::uint64_t>(rounded);
  if (ticks > std::numeric_limits<std::uint64_t>::max() - point.tick) return std::numeric_limits<std::uint64_t>::max();
  return point.tick + ticks;
}

bool TempoMap::load(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, const std::uint64_t* ticks,
                    const std::uint32_t* tempos, std::uint32_t count) {
  if (ticks == nullptr || tempos == nullptr || count == 0 || ticks[0] != 0) return false;
  sampleRate_ = sampleRate == 0 ? 48000 : sampleRate;
  ++revision_;
  ticksPerQuarter_ = ticksPerQuarter == 0 ? 960 : ticksPerQuarter;
  points_.fill(TempoPoint{});
  points_[0] = TempoPoint{0, 0, atLeast1000(tempos[0]), 0};
  pointCount_ = 1;
  const std::uint32_t n = std::min(count, kMaxTempoPoints);
  for (std::uint32_t i = 1; i < n; ++i) {
    const TempoPoint& last = points_[pointCount_ - 1];
    if (ticks[i] <= last.tick) continue;
    points_[pointCount_] = TempoPoint{ticks[i], tickToSampleFrom(last, ticks[i]), atLeast1000(tempos[i]), 0};
    ++pointCount_;
  }
  basePoints_ = points_;
  basePointCount_ = pointCount_;
  tempoScale_ = 1.0;
  return true;
}

void TempoMap::reset(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, std::uint32_t tempoMilliBpm) {
  pointCount_ = 1;
  sampleRate_ = sampleRate == 0 ? 48000 : sampleRate;
  ++revision_;
  ticksPerQuarter_ = ticksPerQuarter == 0 ? 960 : ticksPerQuarter;
  points_[0] = TempoPoint{0, 0, atLeast1000(tempoMilliBpm), 0};
  basePointCount_ = 1;
  basePoints_[0] = points_[0];
  tempoScale_ = 1.0;
}

void TempoMap::setTempoScale(double scale) {
  if (!(scale > 0.0)) return;  // also refuses NaN
  ++revision_;
  tempoScale_ = scale;
  pointCount_ = basePointCount_ == 0 ? 1 : basePointCount_;
  for (std::uint32_t i = 0; i < pointCount_; ++i) {
    const double t = std::max(static_cast<double>(basePoints_[i].tempoMilliBpm) * scale, 1.0);
    // Scaled tempos beyond the 32-bit field are clamped to its largest value.
    const std::uint32_t truncated = t >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(t);
    points_[i].tick = basePoints_[i].tick;
    points_[i].sample = i == 0 ? 0 : tickToSampleFrom(points_[i - 1], basePoints_[i].tick);
    points_[i].tempoMilliBpm = atLeast1000(truncated);
    points_[i].reserved = 0;
  }
}

void TempoMap::setSampleRate(std::uint32_t sampleRate) {
  sampleRate_ = sampleRate == 0 ? 48000 : sampleRate;
  // The points' samples follow from their ticks at the new rate.
  setTempoScale(tempoScale_);
}

bool TempoMap::loadSnapshot(const TempoMapSnapshot& snapshot) {
  if (snapshot.version != 1) return false;
  sampleRate_ = snapshot.sampleRate == 0 ? 48000 : snapshot.sampleRate;
  ticksPerQuarter_ = snapshot.ticksPerQuarter == 0 ? 960 : snapshot.ticksPerQuarter;
  revision_ = snapshot.revision;
  const std::uint32_t n = std::min(snapshot.pointCount, kMaxTempoPoints);
  if (n == 0) {
    pointCount_ = 1;
    points_[0] = TempoPoint{};
    return true;
  }
  bool sorted = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    TempoPoint p = snapshot.points[i];
    p.tempoMilliBpm = atLeast1000(p.tempoMilliBpm);
    if (p.sample < 0) p.sample = 0;
    points_[i] = p;
    if (i > 0 && points_[i].tick < points_[i - 1].tick) sorted = false;
  }
  if (!sorted) {
    // Insertion sort: stable, in place and allocation-free (this runs on the audio thread).
    for (std::uint32_t i = 1; i < n; ++i) {
      const TempoPoint moving = points_[i];
      std::uint32_t j = i;
      for (; j > 0 && points_[j - 1].tick > moving.tick; --j) points_[j] = points_[j - 1];
      points_[j] = moving;
    }
  }
  points_[0].tick = 0;
  points_[0].sample = 0;
  pointCount_ = n;
  return true;
}

void TempoMap::snapshotInto(TempoMapSnapshot& out) const {
  out.version = 1;
  out.revision = revision_;
  out.ticksPerQuarter = ticksPerQuarter_;
  out.sampleRate = sampleRate_;
  out.pointCount = pointCount_;
  out.reserved = 0;
  for (std::uint32_t i = 0; i < kMaxTempoPoints; ++i) out.points[i] = i < pointCount_ ? points_[i] : TempoPoint{};
}

TempoMapSnapshot TempoMap::snapshot() const {
  TempoMapSnapshot out;
  snapshotInto(out);
  return out;
}

}  // namespace AUDIO_PROCESSING
