/*
 * Checks how a tempo map converts between ticks and samples, with tempos in thousandths of a BPM,
 * and how it takes its points: from one constant tempo, from arrays of ticks and tempos, or from a
 * snapshot. Each conversion is compared with a value that can be worked out by hand. An unchanged
 * revision serves as the sign that a refused call left the map alone. Results beyond an integer's
 * range are expected to stop at its limit.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio/transport/TempoMap.h"

using namespace AUDIO_PROCESSING;

namespace {

TempoMap constant(std::uint32_t tempo, std::uint32_t rate, std::uint32_t tpq = 960) {
  TempoMap map;
  map.reset(rate, tpq, tempo);
  return map;
}

}  // namespace

TEST(TempoMap, ConversionsRoundToNearestWithTiesToEven) {
  struct Case {
    std::uint32_t tempo, rate;
    bool toTick;
    std::int64_t in;
    std::int64_t expected;
  };
  // At 60 BPM, 48000 Hz and 960 ticks a quarter, one tick is 50 samples, so samples 25, 75 and 125
  // lie at 0.5, 1.5 and 2.5 ticks and go to 0, 2 and 2. At 80 BPM a tick is 37.5 samples: tick 1
  // gives 38, tick 3 (112.5) gives 112. A negative sample gives tick 0.
  const Case cases[] = {
      {60000, 48000, true, 25, 0},        {60000, 48000, true, 75, 2},        {60000, 48000, true, 125, 2},
      {80000, 48000, false, 1, 38},       {80000, 48000, false, 3, 112},      {120000, 44100, false, 1, 23},
      {120000, 44100, false, 960, 22050}, {120000, 48000, false, 960, 24000}, {120000, 48000, true, 24000, 960},
      {120000, 48000, true, -5, 0},
  };
  for (const auto& c : cases) {
    const TempoMap map = constant(c.tempo, c.rate);
    if (c.toTick) {
      EXPECT_EQ(map.sampleToTick(c.in), static_cast<std::uint64_t>(c.expected)) << c.tempo << " sample " << c.in;
    } else {
      EXPECT_EQ(map.tickToSample(static_cast<std::uint64_t>(c.in)), c.expected) << c.tempo << " tick " << c.in;
    }
  }
}

TEST(TempoMap, ConversionsSaturateAtTheIntegerRanges) {
  // At 1 BPM a tick lasts 3000 samples, so the largest tick lies far past the last sample an int64
  // can hold.
  const TempoMap slow = constant(1000, 48000);
  EXPECT_EQ(slow.tickToSample(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::int64_t>::max());
  const TempoMap fast = constant(4294967295u, 4294967295u, 4294967295u);
  // A huge rate makes one sample a tiny time, so turn it around: one sample per second.
  TempoMap dense;
  dense.reset(1, 4294967295u, 4294967295u);
  EXPECT_EQ(dense.sampleToTick(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(fast.sampleToTick(0), 0u);
}

TEST(TempoMap, QuarterTicksSaturateInsteadOfWrappingNegative) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t lastExact = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::uint64_t tick;
    std::int64_t expected;
  };
  // The result is the tick shifted up by 32 bits. 2^31 - 1 is the last tick that fits; 2^31 would
  // set the sign bit, and 2^32 would shift out entirely and leave 0.
  const Case cases[] = {
      {0, 0},
      {lastExact, static_cast<std::int64_t>(lastExact << 32)},
      {lastExact + 1, kMax},
      {std::uint64_t{1} << 32, kMax},
      {std::numeric_limits<std::uint64_t>::max(), kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(toTickQ32(c.tick), c.expected) << c.tick;
  // The tick of the last sample at 120 BPM, 48000 Hz: far past 2^31, still not negative.
  const TempoMap map = constant(120000, 48000);
  EXPECT_EQ(toTickQ32(map.sampleToTick(std::numeric_limits<std::int64_t>::max())), kMax);
}

TEST(TempoMap, LoadSkipsRepeatsKeepsTheFirst128AndRaisesSlowTempos) {
  TempoMap map;
  // The second 960 repeats a tick and 480 goes backwards, so both are dropped and three points
  // remain. Tempos 999 and 0 are raised to 1000, which is 1 BPM.
  const std::uint64_t ticks[] = {0, 960, 960, 480, 1920};
  const std::uint32_t tempos[] = {999, 120000, 90000, 90000, 0};
  ASSERT_TRUE(map.load(48000, 960, ticks, tempos, 5));
  ASSERT_EQ(map.pointCount(), 3u);
  EXPECT_EQ(map.pointAt(0).tempoMilliBpm, 1000u);
  EXPECT_EQ(map.pointAt(1).tick, 960u);
  EXPECT_EQ(map.pointAt(2).tick, 1920u);
  EXPECT_EQ(map.pointAt(2).tempoMilliBpm, 1000u);

  const std::uint32_t revision = map.revision();
  // The first point must be at tick 0; a list starting at 5 is refused whole.
  const std::uint64_t late[] = {5, 960};
  EXPECT_FALSE(map.load(48000, 960, late, tempos, 2));
  EXPECT_EQ(map.revision(), revision);

  std::vector<std::uint64_t> many(200);
  std::vector<std::uint32_t> manyTempos(200, 120000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = i * 10;
  ASSERT_TRUE(map.load(48000, 960, many.data(), manyTempos.data(), 200));
  EXPECT_EQ(map.pointCount(), 128u);
  // An index past the end gives the last point, here number 127 at tick 1270.
  EXPECT_EQ(map.pointAt(500).tick, 1270u);
}

TEST(TempoMap, TwoPointMapAndTempoScale) {
  TempoMap map;
  const std::uint64_t ticks[] = {0, 1920};
  const std::uint32_t tempos[] = {120000, 60000};
  ASSERT_TRUE(map.load(48000, 960, ticks, tempos, 2));
  // 1920 ticks are two quarters, one second at 120 BPM. The next quarter at 60 BPM takes another
  // second, which puts tick 2880 at sample 96000.
  EXPECT_EQ(map.pointAt(1).sample, 48000);
  EXPECT_EQ(map.tickToSample(2880), 96000);
  EXPECT_EQ(map.sampleToTick(96000), 2880u);

  map.setTempoScale(0.5);
  EXPECT_EQ(map.pointAt(0).tempoMilliBpm, 60000u);
  EXPECT_EQ(map.pointAt(1).tempoMilliBpm, 30000u);
  EXPECT_EQ(map.pointAt(1).sample, 96000);
  map.setTempoScale(0.5);  // applies to the loaded tempos, not the scaled ones
  EXPECT_EQ(map.pointAt(0).tempoMilliBpm, 60000u);

  const std::uint32_t revision = map.revision();
  // A scale of 0 is ignored, and the scale set before stays in force.
  map.setTempoScale(0.0);
  EXPECT_EQ(map.revision(), revision);
  EXPECT_EQ(map.pointAt(0).tempoMilliBpm, 60000u);
}

TEST(TempoMap, SnapshotsAreSortedAndVersionChecked) {
  TempoMapSnapshot snapshot;
  snapshot.revision = 7;
  snapshot.pointCount = 3;
  // The points are given out of order, and the one at tick 0 has a negative sample and a tempo
  // under 1 BPM. Loading sorts by tick and raises these to 0 and 1000.
  snapshot.points[0] = {1920, 48000, 60000, 0};
  snapshot.points[1] = {0, -3, 500, 0};
  snapshot.points[2] = {960, 24000, 120000, 0};
  TempoMap map;
  ASSERT_TRUE(map.loadSnapshot(snapshot));
  EXPECT_EQ(map.revision(), 7u);
  EXPECT_EQ(map.pointAt(0).tick, 0u);
  EXPECT_EQ(map.pointAt(0).sample, 0);
  EXPECT_EQ(map.pointAt(0).tempoMilliBpm, 1000u);
  EXPECT_EQ(map.pointAt(1).tick, 960u);
  EXPECT_EQ(map.pointAt(2).tick, 1920u);
  snapshot.version = 2;
  TempoMap other;
  EXPECT_FALSE(other.loadSnapshot(snapshot));
  // A fresh map has revision 1, so the refused snapshot did not pass on its 7.
  EXPECT_EQ(other.revision(), 1u);
  EXPECT_EQ(toTickQ32(3), std::int64_t{3} << 32);
}
