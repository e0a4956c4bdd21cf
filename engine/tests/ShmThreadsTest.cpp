// The engine's shared-memory threads and the metronome grid hand-shake, in
// process, on a private root (these run again under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "audio/midi/MidiScheduleSubscriber.h"
#include "audio/transport/TransportTelemetryPublisher.h"
#include "PlaybackFixture.h"
#include "SchedulePublisher.h"
#include "TempDir.h"
#include "shm/Shm.h"

namespace {

using namespace AUDIO_PROCESSING;
namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;

template <class Predicate>
bool waitFor(Predicate done, int milliseconds = 60000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// A private root and log folder for this test process.
struct PrivateRoot {
  VELMOR::TEST::TempDir dir;
  std::string root = dir.file("velmor-shm");
  PrivateRoot() {
    ::setenv("VELMOR_SHM_DIR", root.c_str(), 1);
    ::setenv("VELMOR_LOG_DIR", dir.path().c_str(), 1);
  }
  ~PrivateRoot() { ::unsetenv("VELMOR_SHM_DIR"); }
};

MidiScheduleChunk noteChunk(std::uint32_t number) {
  MidiScheduleChunk c;
  c.sequence = number;
  c.eventCount = 1;
  c.events[0].tickPosition = number;
  c.events[0].status = 0x90;
  c.events[0].data2 = 100;
  c.events[0].channelId = 2;
  return c;
}

void drainOneBlock(MidiScheduleQueue& queue) {
  TransportBlock block;
  BlockEvents out;
  queue.collectBlockEvents(block, TempoMap{}.snapshot(), out);
}

}  // namespace

TEST(ShmThreads, ChunksTheRingCannotTakeWaitInTheSubscriber) {
  PrivateRoot root;
  auto queue = std::make_unique<MidiScheduleQueue>();
  MidiScheduleSubscriber subscriber;
  ASSERT_TRUE(subscriber.start(*queue));

  VELMOR::TEST::SchedulePublisher publisher;
  ASSERT_EQ(publisher.open(root.root), "");
  // Until the engine's subscriber is connected, samples reach nobody.
  ASSERT_TRUE(waitFor([&] { return publisher.subscribers().connected == 1; }));
  ASSERT_EQ(publisher.send(noteChunk(0)), SHM::ErrorCode::None);
  ASSERT_TRUE(waitFor([&] { return subscriber.receivedChunkCount() == 1; }));
  drainOneBlock(*queue);
  const std::uint64_t probes = 1;

  // A burst of 40 while no block drains the ring: 31 go in, 9 wait.
  for (std::uint32_t n = 1; n <= 40; ++n) ASSERT_EQ(publisher.send(noteChunk(n)), SHM::ErrorCode::None);
  EXPECT_TRUE(waitFor([&] { return subscriber.receivedChunkCount() == probes + 31; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a few polls with the ring full
  EXPECT_EQ(subscriber.receivedChunkCount(), probes + 31);
  EXPECT_EQ(subscriber.droppedChunkCount(), 0u);
  drainOneBlock(*queue);
  EXPECT_TRUE(waitFor([&] { return subscriber.receivedChunkCount() == probes + 40; }));
  drainOneBlock(*queue);
  EXPECT_EQ(queue->readStats().queuedEvents, probes + 40u) << "every chunk of the burst arrived";
  EXPECT_EQ(subscriber.droppedChunkCount(), 0u);
  EXPECT_TRUE(subscriber.running());
  subscriber.stop();
  EXPECT_FALSE(subscriber.running());
}

TEST(ShmThreads, PublisherSendsSnapshotsAndRestartsItsSequence) {
  PrivateRoot root;
  Transport transport;
  transport.prepare(48000.0);
  TransportTelemetryPublisher publisher;
  auto levels = [](std::uint32_t* words, std::size_t capacity) -> std::size_t {
    const std::uint32_t mine[] = {F::packLevelWord(1, 0), F::packLevelWord(2, 500), F::packLevelWord(3, 1000)};
    const std::size_t n = std::min<std::size_t>(3, capacity);
    for (std::size_t i = 0; i < n; ++i) words[i] = mine[i];
    return n;
  };
  auto source = [] { return VELMOR::AUDIO::PlaybackSourceDescriptor{1, 1, 0}; };
  ASSERT_TRUE(publisher.start(transport, source, levels));

  auto node = SHM::Node::create(SHM::Config{root.root});
  ASSERT_TRUE(node);
  std::optional<SHM::Service> service;
  ASSERT_TRUE(waitFor([&] {
    auto s = SHM::Service::openOnly(node.value(), {F::kTransportTelemetryService, F::kTransportSnapshotTypeName,
                                                   F::kTransportSnapshotSize, F::kTransportSnapshotAlignment});
    if (s) service.emplace(s.take());
    return service.has_value();
  }));
  auto subscriber = service->createSubscriber(16);
  ASSERT_TRUE(subscriber);
  // Takes one snapshot and releases it at once: the service lets a subscriber hold
  // only two unreleased samples. A receive error ends the wait.
  auto take = [&](std::optional<F::TransportSnapshot>& out) {
    const SHM::Receipt r = subscriber.value().receive();
    if (r.status == SHM::ReceiveStatus::Failed) ADD_FAILURE() << "receive: " << SHM::errorName(r.error);
    if (r.status != SHM::ReceiveStatus::Sample) return r.status == SHM::ReceiveStatus::Failed;
    out = r.sample.as<F::TransportSnapshot>();
    EXPECT_EQ(subscriber.value().release(r.sample), SHM::ErrorCode::None);
    return true;
  };
  auto next = [&]() -> std::optional<F::TransportSnapshot> {
    std::optional<F::TransportSnapshot> out;
    waitFor([&] { return take(out); });
    return out;
  };
  const auto first = next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->channel_levels[0], 1u << 16);
  EXPECT_EQ(first->channel_levels[1], (2u << 16) | 500u);
  EXPECT_EQ(first->channel_levels[2], (3u << 16) | 1000u);
  for (std::size_t i = 3; i < F::kTransportSnapshotLevelWords; ++i) ASSERT_EQ(first->channel_levels[i], 0u) << i;
  EXPECT_EQ(first->source_id, 1u);
  EXPECT_TRUE(publisher.running());

  publisher.stop();
  EXPECT_FALSE(publisher.running());
  const std::uint64_t published = publisher.publishedSnapshots();
  EXPECT_GT(published, 0u);
  // What the first thread sent after the snapshot taken above.
  for (std::optional<F::TransportSnapshot> left; take(left) && left;) left.reset();
  ASSERT_TRUE(publisher.start(transport, source, levels));
  const auto again = next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sequence, 1u) << "a new thread numbers from 1";
  EXPECT_EQ(again->generation, first->generation);
  publisher.stop();
}

TEST(ShmThreads, SnapshotFieldsFollowTheTransport) {
  struct Case {
    const char* name;
    std::vector<TransportCommand> commands;
    int blocks;  // of 4800 frames
    std::uint32_t state;
    std::int64_t sample;
  };
  const Case cases[] = {
      {"stopped at 0", {}, 1, 0, 0},
      {"playing at 24000", {TransportCommand::play(0)}, 5, 1, 24000},
      {"paused", {TransportCommand::play(0), TransportCommand::pause()}, 2, 2, 0},
      {"count-in shows its target", {TransportCommand::seek(48000), TransportCommand::play(96000)}, 3, 1, 48000},
  };
  for (const Case& c : cases) {
    Transport transport;
    transport.prepare(48000.0);
    for (const auto& command : c.commands) transport.pushCommand(command);
    for (int b = 0; b < c.blocks; ++b) {
      transport.beginBlock(4800);
      transport.advance(4800);
    }
    const F::TransportSnapshot s = TransportTelemetryPublisher::buildSnapshot(transport, 7, 99, nullptr, nullptr);
    EXPECT_TRUE(F::isAcceptedSnapshot(s)) << c.name;
    EXPECT_EQ(s.sequence, 7u) << c.name;
    EXPECT_EQ(s.timestamp_ns, 99u) << c.name;
    EXPECT_EQ(s.playback_state, c.state) << c.name;
    EXPECT_EQ(s.flags, c.state) << c.name;
    EXPECT_EQ(s.sample_position, c.sample) << c.name;
    EXPECT_EQ(s.tick_position_q32, (c.sample / 25) << 32) << c.name;
    EXPECT_EQ(s.tempo_milli_bpm, 120000u) << c.name;
    EXPECT_EQ(s.sample_rate, 48000u) << c.name;
    EXPECT_EQ(s.source_id + s.source_type + s.source_generation, 0u) << "no provider, no source: " << c.name;
    EXPECT_EQ(s.channel_levels[0], 0u) << c.name;
  }
}

TEST(ShmThreads, GridChangesNeverOverwriteTheGridBeingRendered) {
  VELMOR::TEST::OfflineEngine engine;
  MetronomeConfig config;
  config.enabled = true;
  engine.metronome.configure(config);
  engine.transport.pushCommand(TransportCommand::play(0));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> l(64), r(64), il(64), ir(64);
    float* out[2] = {l.data(), r.data()};
    float* in[2] = {il.data(), ir.data()};
    while (!stop.load()) {
      engine.client.process(AudioBufferView(in, 2, 64), AudioBufferView(out, 2, 64));
      blocks.fetch_add(1);
    }
  });
  const MetronomeGridSegment a[] = {{0, 960, 4}, {3840, 480, 3}};
  const MetronomeGridSegment b[] = {{0, 240, 7}};
  int busy = 0;
  for (int i = 0; i < 3000; ++i) {
    if (engine.metronome.setGrid(i % 2 ? a : b, i % 2 ? 2 : 1) == Metronome::GridChange::Busy) ++busy;
    std::this_thread::sleep_for(std::chrono::microseconds(5));
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(busy, 0);
  EXPECT_GT(blocks.load(), 0);
}
