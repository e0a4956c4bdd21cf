// The audio thread's event collection with a full schedule (65,536 pending
// events): a steady block, and the block right after a seek (re-arming from the
// master copy). The allocation test shows that neither allocates.
#include <benchmark/benchmark.h>

#include <memory>

#include "audio/midi/MidiScheduleQueue.h"

namespace {

using namespace AUDIO_PROCESSING;

// One event per tick (25 samples at the default tempo map), all for channel 2.
std::unique_ptr<MidiScheduleQueue> fullQueue(const TempoMapSnapshot& tempo, BlockEvents& out) {
  auto queue = std::make_unique<MidiScheduleQueue>();
  TransportBlock stopped;
  std::uint64_t tick = 0;
  for (int c = 0; c < 256; ++c) {
    MidiScheduleChunk chunk;
    for (std::uint32_t i = 0; i < 256; ++i, ++tick) {
      MidiScheduleEvent& e = chunk.events[chunk.eventCount++];
      e.tickPosition = tick;
      e.channelId = 2;
      e.status = tick % 2 ? 0x80 : 0x90;
      e.data1 = 60;
      e.data2 = tick % 2 ? 0 : 100;
      e.sequence = static_cast<std::uint32_t>(tick);
    }
    if (!queue->pushChunk(chunk)) {
      queue->collectBlockEvents(stopped, tempo, out);
      queue->pushChunk(chunk);
    }
  }
  queue->collectBlockEvents(stopped, tempo, out);
  return queue;
}

TransportBlock playingBlock(std::int64_t start, bool seeked) {
  TransportBlock b;
  b.playbackState = kPlaying;
  b.blockStart = start;
  b.position = start;
  b.frames = 64;
  b.seeked = seeked;
  return b;
}

void BM_CollectSteadyBlock(benchmark::State& state) {
  const TempoMapSnapshot tempo = TempoMap{}.snapshot();
  auto out = std::make_unique<BlockEvents>();
  auto queue = fullQueue(tempo, *out);
  std::int64_t position = 0;
  queue->collectBlockEvents(playingBlock(0, true), tempo, *out);  // sorted and armed
  for (auto _ : state) {
    if (position > 1'500'000) {
      state.PauseTiming();
      position = 0;
      queue->collectBlockEvents(playingBlock(0, true), tempo, *out);
      state.ResumeTiming();
    }
    queue->collectBlockEvents(playingBlock(position, false), tempo, *out);
    benchmark::DoNotOptimize(out->count);
    position += 64;
  }
  state.counters["pending"] = static_cast<double>(queue->readStats().queuedEvents);
}
BENCHMARK(BM_CollectSteadyBlock);

void BM_CollectBlockAfterSeek(benchmark::State& state) {
  const TempoMapSnapshot tempo = TempoMap{}.snapshot();
  auto out = std::make_unique<BlockEvents>();
  auto queue = fullQueue(tempo, *out);
  std::int64_t target = 0;
  for (auto _ : state) {
    queue->collectBlockEvents(playingBlock(target, true), tempo, *out);
    benchmark::DoNotOptimize(out->count);
    target = (target + 480'000) % 1'600'000;
  }
  state.counters["master"] = 65536;
}
BENCHMARK(BM_CollectBlockAfterSeek)->Unit(benchmark::kMicrosecond);

}  // namespace
