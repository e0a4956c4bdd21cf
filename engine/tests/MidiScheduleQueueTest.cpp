// The schedule intake on the audio side: blocks built by hand against the
// default tempo map (120 BPM, 960 ticks per quarter, 48000 Hz: tick t is sample 25 t).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/midi/MidiScheduleQueue.h"
#include "PlaybackFixture.h"

namespace {

using namespace AUDIO_PROCESSING;

// The tag rides in a byte the engine never reads, so it survives every copy.
MidiScheduleEvent event(std::uint64_t tick, std::uint8_t status, std::uint8_t data2, std::uint32_t sequence,
                        std::uint8_t tag, std::uint32_t channelId = 2) {
  MidiScheduleEvent e;
  e.tickPosition = tick;
  e.samplePosition = static_cast<std::int64_t>(tick) * 25;
  e.channelId = channelId;
  e.status = status;
  e.data1 = 60;
  e.data2 = data2;
  e.sequence = sequence;
  e.reserved20[0] = tag;
  return e;
}

MidiScheduleChunk chunkOf(const std::vector<MidiScheduleEvent>& events) {
  MidiScheduleChunk c;
  for (const auto& e : events) c.events[c.eventCount++] = e;
  return c;
}

struct Rig {
  std::unique_ptr<MidiScheduleQueue> queue = std::make_unique<MidiScheduleQueue>();
  TempoMapSnapshot tempo = TempoMap{}.snapshot();
  std::unique_ptr<BlockEvents> out = std::make_unique<BlockEvents>();
  std::uint64_t generation = 0;

  BlockEvents& block(std::int64_t start, std::int32_t frames, std::uint8_t state = kPlaying, bool seeked = false,
                     bool wrapped = false, std::int64_t wrapPosition = 0) {
    TransportBlock b;
    b.playbackState = state;
    b.blockStart = start;
    b.position = start;
    b.frames = frames;
    b.generation = generation;
    b.seeked = seeked;
    b.loopWrapped = wrapped;
    b.loopWrapPosition = wrapPosition;
    queue->collectBlockEvents(b, tempo, *out);
    return *out;
  }
  std::vector<int> tags() const {
    std::vector<int> t;
    for (std::uint32_t i = 0; i < out->count; ++i) t.push_back(out->events[i].reserved20[0]);
    return t;
  }
  MidiScheduleStats stats() const { return queue->readStats(); }
};

}  // namespace

TEST(MidiScheduleQueue, DispatchOrderAcrossChunks) {
  struct Case {
    const char* name;
    std::vector<std::vector<MidiScheduleEvent>> chunks;  // in arrival order
    std::vector<int> expected;                           // tags in dispatch order
  };
  const Case cases[] = {
      {"same tick: releases, then other messages, then notes, then sequence",
       {{event(960, 0x90, 100, 1, 1), event(960, 0xB0, 7, 9, 2), event(960, 0x80, 0, 5, 3), event(960, 0x90, 0, 2, 4),
         event(960, 0x10, 0, 0, 5), event(960, 0x90, 90, 0, 6)}},
       {4, 3, 5, 2, 6, 1}},
      {"a later chunk with earlier ticks plays first",
       {{event(1920, 0x90, 100, 0, 1), event(2880, 0x90, 100, 0, 2)},
        {event(0, 0x90, 100, 0, 3), event(960, 0x90, 100, 0, 4)}},
       {3, 4, 1, 2}},
      {"note-off before note-on of the same key whatever the sequence",
       {{event(960, 0x90, 100, 1, 1)}, {event(960, 0x80, 64, 7, 2)}},
       {2, 1}},
      {"sample position is the second key",
       {{[] {
           auto e = event(960, 0x80, 0, 0, 1);
           e.samplePosition += 1;
           return e;
         }(),
         event(960, 0x90, 100, 0, 2)}},
       {2, 1}},
      {"a chunk out of tick order in itself",
       {{event(2880, 0xB0, 1, 0, 1), event(0, 0xB0, 1, 0, 2), event(1920, 0xB0, 1, 0, 3)}},
       {2, 3, 1}},
  };
  for (const Case& c : cases) {
    Rig rig;
    for (const auto& events : c.chunks) ASSERT_TRUE(rig.queue->pushChunk(chunkOf(events))) << c.name;
    rig.block(0, 96000);
    EXPECT_EQ(rig.tags(), c.expected) << c.name;
    EXPECT_EQ(rig.stats().dispatchedEvents, c.expected.size()) << c.name;
  }
}

TEST(MidiScheduleQueue, NewEventsMergeIntoAPartlyPlayedSchedule) {
  Rig rig;
  std::vector<MidiScheduleEvent> first;
  for (std::uint8_t i = 0; i < 8; ++i) first.push_back(event(960u * i, 0x90, 100, 0, i));
  ASSERT_TRUE(rig.queue->pushChunk(chunkOf(first)));
  rig.block(0, 48000);  // ticks 0 and 960 play
  EXPECT_EQ(rig.tags(), (std::vector<int>{0, 1}));
  ASSERT_TRUE(rig.queue->pushChunk(chunkOf({event(2400, 0x90, 100, 0, 20), event(6000, 0x90, 100, 0, 21)})));
  rig.block(48000, 144000);
  EXPECT_EQ(rig.tags(), (std::vector<int>{2, 20, 3, 4, 5, 6, 21, 7}));
  const MidiScheduleEvent& e = rig.out->events[1];
  EXPECT_EQ(e.samplePosition, 60000) << "the dispatch sample replaces the writer's";
}

TEST(MidiScheduleQueue, BlockBudgetDispatches512AndCountsTheRest) {
  Rig rig;
  std::vector<MidiScheduleEvent> all;
  for (std::uint32_t i = 0; i < 600; ++i) all.push_back(event(960, 0x90, 100, i, 0));
  for (std::size_t at = 0; at < all.size(); at += 256) {
    const std::vector<MidiScheduleEvent> part(
        all.begin() + static_cast<std::ptrdiff_t>(at),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(at + 256, all.size())));
    ASSERT_TRUE(rig.queue->pushChunk(chunkOf(part)));
  }
  const BlockEvents& out = rig.block(24000, 64);
  EXPECT_EQ(out.count, 512u);
  EXPECT_EQ(out.dropped, 88u);
  for (std::uint32_t i = 0; i < out.count; ++i) ASSERT_EQ(out.events[i].sequence, i) << "the first 512 in order";
  const MidiScheduleStats s = rig.stats();
  EXPECT_EQ(s.dispatchedEvents, 512u);
  EXPECT_EQ(s.droppedBlockBudget, 88u);
  EXPECT_EQ(s.droppedEvents, 88u);
  EXPECT_EQ(s.queuedEvents, 0u);
}

TEST(MidiScheduleQueue, SeekAndLoopReplayFromTheMasterCopy) {
  Rig rig;
  std::vector<MidiScheduleEvent> events;
  for (std::uint8_t i = 0; i < 200; ++i) events.push_back(event(19u * i, 0x90, 100, 0, i));  // sample 475 i
  ASSERT_TRUE(rig.queue->pushChunk(chunkOf(events)));
  rig.block(0, 96000);
  ASSERT_EQ(rig.out->count, 200u);

  // A seek to 48000 plays what lies up to 5 ms (240 samples) before the target.
  rig.block(48000, 64, kPlaying, true);
  std::vector<int> expected;
  for (int i = 0; i < 200; ++i) {
    const int s = 475 * i;
    if (s >= 47760 && s < 48064) expected.push_back(i);
  }
  EXPECT_EQ(rig.tags(), expected);
  EXPECT_EQ(rig.out->events[0].samplePosition, 48000) << "late events go out at the block start";
  const std::uint32_t skipped = rig.stats().skippedBeforeBlock;
  EXPECT_EQ(skipped, static_cast<std::uint32_t>(expected.front()));

  // A loop wrap back to 0 plays the first pass again, in the same order.
  rig.block(0, 9500, kPlaying, false, true, 0);
  EXPECT_EQ(rig.tags(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(rig.stats().skippedBeforeBlock, skipped + 0u);

  // While paused nothing moves.
  const std::uint32_t dispatched = rig.stats().dispatchedEvents;
  rig.block(9500, 48000, kPaused);
  EXPECT_EQ(rig.out->count, 0u);
  EXPECT_EQ(rig.stats().dispatchedEvents, dispatched);
  EXPECT_EQ(rig.stats().queuedEvents, 180u);
}

TEST(MidiScheduleQueue, NewGenerationForgetsWhatCameBeforeTheStop) {
  Rig rig;
  ASSERT_TRUE(rig.queue->pushChunk(chunkOf({event(0, 0x90, 100, 0, 1), event(960, 0x90, 100, 0, 2)})));
  rig.block(0, 64, kStopped);
  EXPECT_EQ(rig.stats().queuedEvents, 2u);
  ASSERT_TRUE(rig.queue->pushChunk(chunkOf({event(960, 0x90, 100, 0, 3)})));  // published after the stop
  rig.generation = 1;
  rig.block(0, 64, kStopped);
  EXPECT_EQ(rig.stats().queuedEvents, 1u);
  EXPECT_EQ(rig.stats().generation, 1u);
  rig.block(0, 48000);
  EXPECT_EQ(rig.tags(), (std::vector<int>{3}));
  rig.generation = 2;
  rig.block(0, 48000, kPlaying, true);  // a seek after the stop has nothing to replay
  EXPECT_EQ(rig.out->count, 0u);
  EXPECT_EQ(rig.stats().queuedEvents, 0u);
}

TEST(MidiScheduleQueue, StaleAndDamagedChunksAreCountedAndSkipped) {
  struct Case {
    const char* name;
    void (*spoil)(MidiScheduleChunk&);
    bool stale;
  };
  const Case cases[] = {
      {"version 2", [](MidiScheduleChunk& c) { c.version = 2; }, true},
      {"tempo map revision 1", [](MidiScheduleChunk& c) { c.tempoMapRevision = 1; }, true},
      {"routing revision 1", [](MidiScheduleChunk& c) { c.routingRevision = 1; }, true},
      {"more records than fit", [](MidiScheduleChunk& c) { c.eventCount = 257; }, false},
      {"huge record count", [](MidiScheduleChunk& c) { c.eventCount = 0xFFFFFFFFu; }, false},
      {"MIDI channel 16", [](MidiScheduleChunk& c) { c.events[1].channel = 16; }, false},
      {"key 128", [](MidiScheduleChunk& c) { c.events[1].data1 = 128; }, false},
      {"velocity 200", [](MidiScheduleChunk& c) { c.events[0].data2 = 200; }, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    MidiScheduleChunk chunk = chunkOf({event(0, 0x90, 100, 0, 1), event(960, 0x80, 0, 0, 2)});
    c.spoil(chunk);
    ASSERT_TRUE(rig.queue->pushChunk(chunk));
    ASSERT_TRUE(rig.queue->pushChunk(chunkOf({event(480, 0x90, 100, 0, 3)})));  // a sound one after it
    rig.block(0, 48000);
    const MidiScheduleStats s = rig.stats();
    EXPECT_EQ(s.staleChunks, c.stale ? 1u : 0u) << c.name;
    EXPECT_EQ(s.damagedChunks, c.stale ? 0u : 1u) << c.name;
    EXPECT_EQ(rig.tags(), (std::vector<int>{3})) << c.name;
    EXPECT_EQ(s.tempoMapRevision, 0u);
    EXPECT_EQ(s.routingRevision, 0u);
  }
}

TEST(MidiScheduleQueue, RingHoldsThirtyOneChunks) {
  Rig rig;
  const MidiScheduleChunk one = chunkOf({event(0, 0x90, 100, 0, 1)});
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(rig.queue->pushChunk(one)) << i;
  EXPECT_FALSE(rig.queue->pushChunk(one));
  rig.block(0, 64, kStopped);
  EXPECT_EQ(rig.stats().queuedEvents, 31u);
  EXPECT_TRUE(rig.queue->pushChunk(one));
}

TEST(MidiScheduleQueue, FullStoresCountOverrunsAndKeepOrder) {
  Rig rig;
  std::uint32_t pushed = 0;
  // 257 chunks of 256: one chunk more than the pending list holds.
  for (int c = 0; c < 257; ++c) {
    std::vector<MidiScheduleEvent> events;
    for (int i = 0; i < 256; ++i) events.push_back(event(pushed, 0xB0, 1, pushed, 0)), ++pushed;
    if (!rig.queue->pushChunk(chunkOf(events))) {
      rig.block(0, 64, kStopped);
      ASSERT_TRUE(rig.queue->pushChunk(chunkOf(events)));
    }
  }
  rig.block(0, 64, kStopped);
  MidiScheduleStats s = rig.stats();
  EXPECT_EQ(s.queuedEvents, 65536u);
  EXPECT_EQ(s.queueOverruns, 256u);
  EXPECT_EQ(s.droppedEvents, 256u);
  EXPECT_EQ(s.masterOverruns, 0u);

  // Ticks 0..1919 play (48000 samples); then 300 new events reach pending but not the full master copy.
  rig.block(0, 48000);
  EXPECT_EQ(rig.out->count, 512u);
  std::vector<MidiScheduleEvent> late;
  for (int i = 0; i < 200; ++i) late.push_back(event(70000u + i, 0x90, 100, 0, 9));
  ASSERT_TRUE(rig.queue->pushChunk(chunkOf(late)));
  rig.block(48000, 64);
  s = rig.stats();
  EXPECT_EQ(s.masterOverruns, 200u);
  EXPECT_EQ(s.queuedEvents, 65536u - 1920u - 3u + 200u);
  rig.block(0, 64, kPlaying, true);  // a seek re-arms from the master copy only
  EXPECT_EQ(rig.stats().queuedEvents, 65536u - 3u);
}

TEST(MidiScheduleQueue, EventsReachTheirChannelThroughTheCallback) {
  VELMOR::TEST::OfflineEngine engine;
  MidiScheduleQueue queue;
  engine.client.setBlockEventSource(&queue);
  auto* two = new VELMOR::TEST::ConstantProcessor(0.0f);
  auto* three = new VELMOR::TEST::ConstantProcessor(0.0f);
  ASSERT_EQ(engine.addTabTrack(two), 1u);
  ASSERT_EQ(engine.addTabTrack(three), 2u);
  ASSERT_TRUE(queue.pushChunk(chunkOf({event(0, 0x90, 100, 0, 1, 1), event(96, 0x90, 100, 0, 2, 2),
                                       event(192, 0x80, 0, 0, 3, 2), event(200, 0x90, 100, 0, 4, 7)})));
  engine.transport.pushCommand(TransportCommand::play(0));
  for (int b = 0; b < 100; ++b) engine.block(64);
  EXPECT_EQ(two->eventCount, 1u);
  EXPECT_EQ(three->eventCount, 2u);
  EXPECT_EQ(three->lastEvent.status, 0x80);
  EXPECT_EQ(three->lastEvent.samplePosition, 4800);
  EXPECT_EQ(queue.readStats().dispatchedEvents, 4u) << "an unknown channel id is dispatched all the same";
}
