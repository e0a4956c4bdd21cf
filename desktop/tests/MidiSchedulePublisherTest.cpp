// The schedule's way to the engine: tick-to-frame conversion, the chunks' bytes
// as the engine reads them, and a publication paced to a real subscriber that
// takes chunks while the publisher waits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "TempDir.h"
#include "sync/MidiScheduleConversion.h"
#include "sync/MidiSchedulePublisher.h"

namespace {

namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;
using namespace velmor::sync;

// Tempos are in thousandths of a beat per minute. At 120000 and 44100 frames a second a beat lasts
// 22050 frames, so 48 of 960 ticks are 1102.5 frames, expected as 1103.
TEST(MidiScheduleConversion, TicksBecomeFramesThroughTheTempoSegments) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    std::uint32_t tpq;
    std::uint32_t tempo;
    std::vector<std::uint64_t> ticks;
    std::vector<std::uint32_t> tempos;
    std::uint64_t tick;
    std::int64_t sample;
  };
  // The pairs (960, 90000) and (480, 30000) do not move past the start at 960 and drop out. What
  // remains puts tick 960 at frame 24000 and, at 60 bpm, tick 1920 at 72000. Tick 2400 is half a
  // beat further at 240 bpm, which adds 6000 frames and gives 78000.
  const std::vector<std::uint64_t> mapTicks{0, 960, 960, 480, 1920};
  const std::vector<std::uint32_t> mapTempos{120000, 60000, 90000, 30000, 240000};
  // The last row comes to about 4.8e33 frames. Converting a floating-point value of that size to a
  // 64-bit integer is undefined in C++, so the limit has to be applied before the conversion.
  const Case cases[] = {
      {"one beat at 120 bpm", 48000, 960, 120000, {}, {}, 960, 24000},
      {"a half rounds away from zero", 44100, 960, 120000, {}, {}, 48, 1103},
      {"below a half rounds down", 44100, 960, 120000, {}, {}, 16, 368},
      {"inside the slow second segment", 48000, 960, 0, mapTicks, mapTempos, 1440, 48000},
      {"inside the fast last segment", 48000, 960, 0, mapTicks, mapTempos, 2400, 78000},
      {"on a segment start", 48000, 960, 0, mapTicks, mapTempos, 1920, 72000},
      {"lists of other lengths fall back to the one tempo", 48000, 960, 120000, {0, 960}, {60000}, 960, 24000},
      {"before a first segment that starts late", 48000, 960, 0, {480, 960}, {120000, 60000}, 100, 0},
      {"a frame beyond the signed range saturates",
       4294967295u,
       1,
       1,
       {},
       {},
       18446744073709551615ull,
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto segments = build_tempo_segments(c.rate, c.tpq, c.tempo, c.ticks, c.tempos);
    EXPECT_EQ(tick_to_sample(c.tick, c.rate, c.tpq, segments), c.sample);
  }

  const auto segments = build_tempo_segments(48000, 960, 0, mapTicks, mapTempos);
  ASSERT_EQ(segments.size(), 3u) << "pairs at or before the last start are skipped";
  const std::tuple<std::uint64_t, std::uint32_t, double> expected[] = {
      {0, 120000, 0.0}, {960, 60000, 24000.0}, {1920, 240000, 72000.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(segments[i].start_tick, std::get<0>(expected[i]));
    EXPECT_EQ(segments[i].tempo_milli_bpm, std::get<1>(expected[i]));
    EXPECT_EQ(segments[i].start_sample, std::get<2>(expected[i]));
  }
}

// The engine's side of the service, with a buffer of 256 chunks.
struct EngineSubscriber {
  // The service needs the node and the subscriber needs the service, so the latter two are
  // optionals filled in that order once the node exists.
  explicit EngineSubscriber(const SHM::Config& config) : node(SHM::Node::create(config).take()) {
    SHM::ServiceOptions options;
    options.subscriberBufferSize = F::kMidiScheduleSubscriberBuffer;
    service.emplace(SHM::Service::openOrCreate(node, id(), options).take());
    subscriber.emplace(service->createSubscriber(F::kMidiScheduleSubscriberBuffer).take());
  }
  static SHM::ServiceId id() {
    return {F::kMidiScheduleService, F::kMidiScheduleChunkTypeName, F::kMidiScheduleChunkSize,
            F::kMidiScheduleChunkAlignment};
  }
  // Takes up to `most` waiting chunks, keeping their bytes.
  void take(std::size_t most) {
    for (std::size_t i = 0; i < most; ++i) {
      const SHM::Receipt r = subscriber->receive();
      // An empty buffer and a failed receive both end the loop, so a caller may pass a count far
      // above what is waiting.
      if (r.status != SHM::ReceiveStatus::Sample) return;
      const auto* p = static_cast<const std::uint8_t*>(r.sample.data());
      // The bytes are copied before the release, since the pointer refers to the sample's own
      // memory.
      chunks.emplace_back(p, p + r.sample.size());
      subscriber->release(r.sample);
    }
  }
  // Members are destroyed in reverse order of declaration, so the subscriber goes first, then the
  // service, then the node. Keep this order.
  SHM::Node node;
  std::optional<SHM::Service> service;
  std::optional<SHM::Subscriber> subscriber;
  std::vector<std::vector<std::uint8_t>> chunks;
};

// Runs the publisher on a hand-driven clock in a single thread. A sleep only moves the clock
// forward and then calls whileWaiting, which plays the engine's part, so timeouts cost no real
// time and each run takes the same course. The hooks read config and clock when called, so a test
// can change config between publications.
class PublisherTest : public ::testing::Test {
 protected:
  PublisherTest() {
    hooks.config = [this] { return config; };
    hooks.now = [this] { return clock; };
    // While the publisher waits, the engine gets on with its work.
    hooks.sleep = [this](std::chrono::milliseconds d) {
      clock += d;
      if (whileWaiting) whileWaiting();
    };
    state.emplace(hooks);
  }
  // Fields differ from one event to the next so that a swapped or shifted field shows up. Event 0
  // has tick 1000 and sample -100, which also exercises negative positions. Past index 1000 the
  // unsigned tick wraps round to huge values; the long publications that reach this compare chunk
  // numbers, not event bytes.
  static std::vector<F::MidiScheduleEvent> records(std::size_t count) {
    std::vector<F::MidiScheduleEvent> out(count);
    for (std::size_t i = 0; i < count; ++i) {
      out[i].tickPosition = 1000 - i;  // falling: a schedule is sent in the order given
      out[i].samplePosition = static_cast<std::int64_t>(i) * 25 - 100;
      out[i].channelId = 7;
      out[i].status = static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x90);
      out[i].channel = static_cast<std::uint8_t>(i % 16);
      out[i].data1 = static_cast<std::uint8_t>(i % 128);
      out[i].data2 = static_cast<std::uint8_t>(i % 2 ? 0 : 100);
      out[i].articulation = static_cast<std::uint8_t>(i % 5);
      out[i].sequence = static_cast<std::uint32_t>(0xA0000000u + i);
    }
    return out;
  }

  VELMOR::TEST::TempDir dir;
  SHM::Config config{dir.file("velmor-shm")};
  std::chrono::steady_clock::time_point clock{std::chrono::seconds(50)};
  std::function<void()> whileWaiting;
  PublisherHooks hooks;
  std::optional<MidiSchedulePublisherState> state;
};

// Little-endian bytes written at the offsets the engine reads, independent of
// the structures both programs compile.
struct Bytes {
  // 10296 is the 56-byte header plus 256 events of 40 bytes. Whatever is never written stays zero,
  // so the comparison also demands zeros in the gaps and in unused event slots.
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(10296, 0);
  // The lowest byte goes first whatever the host's byte order: put(4, 2, 4) writes 02 00 00 00
  // from offset 4.
  void put(std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

// Builds the expected chunk for `count` events starting at `from`; count must be at least 1,
// because the header describes the last event too. It holds the first and last events in the order
// given, not the smallest and largest: for the first 256 records the ticks are 1000 and 745, and
// the samples -100 and 6275.
std::vector<std::uint8_t> goldenChunk(const std::vector<F::MidiScheduleEvent>& all, std::size_t from, std::size_t count,
                                      std::uint32_t sequence) {
  Bytes b;
  b.put(0, 1, 4);
  b.put(4, sequence, 4);
  b.put(16, all[from].tickPosition, 8);
  b.put(24, all[from + count - 1].tickPosition, 8);
  b.put(32, static_cast<std::uint64_t>(all[from].samplePosition), 8);
  b.put(40, static_cast<std::uint64_t>(all[from + count - 1].samplePosition), 8);
  b.put(48, count, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const F::MidiScheduleEvent& e = all[from + i];
    // Slot 255 begins at 10256 and ends exactly at the chunk's end, 10296.
    const std::size_t at = 56 + 40 * i;
    b.put(at + 0, e.tickPosition, 8);
    b.put(at + 8, static_cast<std::uint64_t>(e.samplePosition), 8);
    b.put(at + 16, e.channelId, 4);
    b.put(at + 28, e.status, 1);
    b.put(at + 29, e.channel, 1);
    b.put(at + 30, e.data1, 1);
    b.put(at + 31, e.data2, 1);
    b.put(at + 33, e.articulation, 1);
    b.put(at + 36, e.sequence, 4);
  }
  return b.data;
}

// One event more than a chunk holds, so the second chunk carries a single event and is otherwise
// zero after its header.
TEST_F(PublisherTest, TwoHundredFiftySevenEventsAreTwoChunksByteForByte) {
  EngineSubscriber engine(config);
  const auto events = records(257);
  const auto result = state->publish(1, events);
  // The error text is fetched only when the assertion fails, which is when the result holds a
  // string instead of the chunk count.
  ASSERT_TRUE(std::holds_alternative<std::uint32_t>(result)) << std::get<std::string>(result);
  EXPECT_EQ(std::get<std::uint32_t>(result), 2u);
  engine.take(10);
  ASSERT_EQ(engine.chunks.size(), 2u);
  EXPECT_EQ(engine.chunks[0], goldenChunk(events, 0, 256, 1));
  EXPECT_EQ(engine.chunks[1], goldenChunk(events, 256, 1, 2));

  // A second publication numbers its chunks from 1 again.
  ASSERT_TRUE(std::holds_alternative<std::uint32_t>(state->publish(1, records(3))));
  engine.take(10);
  ASSERT_EQ(engine.chunks.size(), 3u);
  EXPECT_EQ(engine.chunks[2], goldenChunk(records(3), 0, 3, 1));
}

// How a publication of `chunks` chunks ends against an engine that behaves as
// the case says while the publisher waits.
TEST_F(PublisherTest, PublicationIsPacedToTheEngineOrFailsVisibly) {
  struct Case {
    const char* what;
    bool subscribed;
    std::size_t chunks;
    std::size_t takenPerWait;  // 0: the engine takes nothing
    bool reconnectWhileWaiting;
    const char* failure;  // nullptr: all chunks arrive
  };
  // Failure texts count chunks from 0, while the sequence inside a chunk starts at 1. With 256
  // places in the buffer, chunks 0 to 255 fit without a wait and chunk 256 is the first to find it
  // full. That is why 256 chunks pass with an engine that takes nothing, and 300 do not.
  const Case cases[] = {
      {"an engine that keeps up receives everything", true, 700, 7, false, nullptr},
      {"a buffer's worth needs no waiting", true, 256, 0, false, nullptr},
      {"no engine subscribed", false, 3, 0, false, "send_copy failed for chunk 0: no_subscriber"},
      {"an engine that stops taking", true, 300, 0, false, "send_copy failed for chunk 256: subscriber_full"},
      {"an engine that reconnects mid-way", true, 300, 0, true, "send_copy failed for chunk 256: subscriber_changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VELMOR::TEST::TempDir root;  // a service of its own for each case
    config = SHM::Config{root.file("velmor-shm")};
    // A fresh publisher, so that no connection to the previous case's service carries over.
    state.emplace(hooks);
    std::optional<EngineSubscriber> engine;
    if (c.subscribed) engine.emplace(config);
    // Called from the sleep hook, in the middle of publish. The old subscriber is dropped before
    // its replacement is created, so the publisher finds a different one when it resumes.
    whileWaiting = [&] {
      if (!engine) return;
      if (c.reconnectWhileWaiting) {
        engine->subscriber.reset();
        engine->subscriber.emplace(engine->service->createSubscriber(F::kMidiScheduleSubscriberBuffer).take());
      }
      engine->take(c.takenPerWait);
    };
    // Five events short of full, so the last chunk holds 251 and the chunk count must round up: 3
    // chunks come from 763 events.
    const auto events = records(c.chunks * 256 - 5);
    const auto result = state->publish(1, events);
    // The lambda refers to locals of this loop pass, so it must not outlive them.
    whileWaiting = nullptr;
    if (c.failure == nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::uint32_t>(result)) << std::get<std::string>(result);
      EXPECT_EQ(std::get<std::uint32_t>(result), c.chunks);
      // Publishing ends once the last chunk is sent, not once it is taken, so what is still
      // buffered has to be drained before counting.
      engine->take(SIZE_MAX);
      ASSERT_EQ(engine->chunks.size(), c.chunks);
      for (std::size_t k = 0; k < c.chunks; ++k) {
        std::uint32_t sequence = 0;
        std::memcpy(&sequence, engine->chunks[k].data() + 4, 4);
        ASSERT_EQ(sequence, k + 1) << "in order, none lost";
      }
      EXPECT_EQ(engine->subscriber->droppedSamples(), 0u);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      // Finding the text at position 0 makes this a prefix test, so further detail may follow it.
      EXPECT_EQ(std::get<std::string>(result).rfind(c.failure, 0), 0u) << std::get<std::string>(result);
      if (engine && !c.reconnectWhileWaiting) {
        EXPECT_EQ(engine->subscriber->droppedSamples(), 0u) << "nothing pushed out";
      }
    }
  }
}

// A failed node must not be remembered: the same publisher object succeeds on its next call, once
// config names a usable root.
TEST_F(PublisherTest, ARootThatCannotHoldANodeFailsAndIsTriedAgain) {
  config = SHM::Config{"relative/root"};
  const auto result = state->publish(1, records(1));
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result).rfind("node create failed: invalid_root", 0), 0u)
      << std::get<std::string>(result);

  config = SHM::Config{dir.file("velmor-shm")};
  EngineSubscriber engine(config);
  const auto again = state->publish(1, records(1));
  ASSERT_TRUE(std::holds_alternative<std::uint32_t>(again)) << std::get<std::string>(again);
}

}  // namespace
