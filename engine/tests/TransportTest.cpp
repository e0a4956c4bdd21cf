/*
 * Drives a transport by hand: commands are pushed into a ring, beginBlock applies them and
 * describes the coming block, and advance moves the position on by the block's length. A command
 * has no effect before the next beginBlock, so the order of these calls decides what a test sees.
 * Flags such as a seek or a loop wrap are reported for one block, while readState gives the
 * position shown outside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/transport/Transport.h"

using namespace AUDIO_PROCESSING;

TEST(Transport, RingHoldsSixtyThreeCommands) {
  Transport t;
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(t.pushCommand(TransportCommand::pause())) << i;
  EXPECT_FALSE(t.pushCommand(TransportCommand::pause()));
  EXPECT_FALSE(t.hasRoomFor(1));
  // Beginning a block empties the ring, which makes room for 63 commands again.
  t.beginBlock(64);
  EXPECT_TRUE(t.hasRoomFor(63));
  EXPECT_TRUE(t.pushCommand(TransportCommand::pause()));
}

TEST(Transport, PreRollCountsInBeforeThePlayPosition) {
  Transport t;
  t.pushCommand(TransportCommand::seek(48000));
  // The seek is applied in a block of its own, so that play finds the position already at 48000.
  t.beginBlock(0);
  t.pushCommand(TransportCommand::play(96000));
  TransportBlock b = t.beginBlock(512);
  // 96000 samples of count-in before 48000 begin at -48000. Meanwhile readState keeps showing
  // 48000, the place where playing will start.
  EXPECT_EQ(b.blockStart, -48000);
  EXPECT_TRUE(b.prerolling);
  EXPECT_EQ(b.prerollTarget, 48000);
  EXPECT_EQ(t.readState().samplePosition, 48000);
  while (b.prerolling) {
    t.advance(512);
    b = t.beginBlock(512);
  }
  // The count-in is 187.5 blocks of 512, so it ends inside a block; hence a range of one block and
  // not an exact value.
  EXPECT_GE(b.blockStart, 48000);
  EXPECT_LT(b.blockStart, 48000 + 512);
  EXPECT_EQ(t.readState().samplePosition, b.blockStart);
}

TEST(Transport, LoopWrapCarriesTheOvershoot) {
  Transport t;
  t.pushCommand(TransportCommand::setLoopRange(48000, 96000, true));
  t.pushCommand(TransportCommand::seek(95800));
  t.pushCommand(TransportCommand::play(0));
  TransportBlock b = t.beginBlock(512);
  EXPECT_EQ(b.blockStart, 95800);
  t.advance(512);
  b = t.beginBlock(512);
  // 95800 + 512 is 96312, which is 312 past the loop end, so playing goes on at 48000 + 312.
  EXPECT_EQ(b.blockStart, 48312);
  EXPECT_TRUE(b.loopWrapped);
  EXPECT_EQ(b.loopWrapPosition, 48000);
  t.advance(512);
  EXPECT_FALSE(t.beginBlock(512).loopWrapped);

  // A loop whose end is not above its start never wraps.
  Transport u;
  u.pushCommand(TransportCommand::setLoopRange(96000, 48000, true));
  u.pushCommand(TransportCommand::play(0));
  for (int i = 0; i < 400; ++i) {
    EXPECT_FALSE(u.beginBlock(512).loopWrapped);
    u.advance(512);
  }
  EXPECT_EQ(u.readState().samplePosition, 400 * 512);
}

TEST(Transport, StopSeekAndPauseFollowTheStateTable) {
  Transport t;
  t.pushCommand(TransportCommand::stop());
  // Stopping a stopped transport does not raise the generation.
  EXPECT_EQ(t.beginBlock(64).generation, 0u);
  t.pushCommand(TransportCommand::pause());
  TransportBlock b = t.beginBlock(64);
  EXPECT_EQ(b.playbackState, kPaused);
  t.pushCommand(TransportCommand::stop());
  t.pushCommand(TransportCommand::stop());
  b = t.beginBlock(64);
  // The second stop finds the transport already stopped, so a pause and two stops leave the
  // generation at 1.
  EXPECT_EQ(b.generation, 1u);
  EXPECT_EQ(b.playbackState, kStopped);

  t.pushCommand(TransportCommand::seek(-100));
  b = t.beginBlock(64);
  EXPECT_TRUE(b.seeked);
  EXPECT_EQ(b.position, 0);
  EXPECT_FALSE(t.beginBlock(64).seeked);

  t.pushCommand(TransportCommand::setTempo(500));
  EXPECT_EQ(t.beginBlock(64).tempoMilliBpm, 1000u);

  // Only 10 samples remain before the int64 limit, so advancing by 512 must stop there and not
  // wrap to a negative position.
  t.pushCommand(TransportCommand::seek(std::numeric_limits<std::int64_t>::max() - 10));
  t.pushCommand(TransportCommand::play(0));
  t.beginBlock(512);
  t.advance(512);
  EXPECT_EQ(t.readState().samplePosition, std::numeric_limits<std::int64_t>::max());
}

TEST(Transport, PrepareRoundsTheRateAndKeepsTheLoadedMap) {
  struct Case {
    double in;
    std::uint32_t out;
  };
  // Halves round up, and a rate that would round to 0 becomes 1. Negative, infinite and NaN rates
  // fall back to 48000, and one too large for 32 bits is held at the maximum.
  const Case cases[] = {{44100.5, 44101},  {0.3, 1},     {-1.0, 48000},
                        {INFINITY, 48000}, {NAN, 48000}, {1e12, 4294967295u}};
  for (const auto& c : cases) {
    Transport t;
    const std::uint64_t ticks[] = {0, 960};
    const std::uint32_t tempos[] = {90000, 60000};
    ASSERT_TRUE(t.loadTempoMap(48000, 960, ticks, tempos, 2));
    t.setTempoScale(2.0);
    t.prepare(c.in);
    EXPECT_EQ(t.readState().sampleRate, c.out) << c.in;
    // The points' samples depend on the rate, so prepare has to work them out again: at 48000 Hz
    // the second point moves to sample 16000.
    const TempoMapSnapshot s = t.readTempoMapSnapshot();
    EXPECT_EQ(s.sampleRate, c.out) << c.in;
    ASSERT_EQ(s.pointCount, 2u) << c.in;
    EXPECT_EQ(s.points[0].tempoMilliBpm, 180000u) << "the speed stays too";
    EXPECT_EQ(s.points[1].tempoMilliBpm, 120000u);
    // The first quarter at 180 BPM lasts a third of a second at the new rate.
    EXPECT_EQ(s.points[1].sample, std::llround(c.out / 3.0)) << c.in;
  }
}
