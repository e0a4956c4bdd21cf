// The snapshot reader against a real shared-memory publisher in a private root,
// with a clock the test moves: which snapshots reach the pages, when, and how
// the reader waits, reconnects and starts its comparison again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "EngineManagerFixture.h"
#include "shm/ServiceLayout.h"
#include "sync/ShmConfig.h"
#include "sync/TransportSnapshotEvent.h"
#include "sync/TransportSnapshotReader.h"

using namespace VELMOR::TEST;
namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;
using velmor::sync::TransportSnapshotReader;
using Poll = TransportSnapshotReader::Poll;

namespace {

// The identity both sides must agree on. A service of the same name with another payload size is
// refused, as AnotherPayloadTypeNeverConnects shows.
const SHM::ServiceId kTelemetry{F::kTransportTelemetryService, F::kTransportSnapshotTypeName, F::kTransportSnapshotSize,
                                F::kTransportSnapshotAlignment};

// The engine's side: a node, the service and its publisher, as the engine's
// telemetry thread opens them.
struct EngineSide {
  // Each step needs the one before: the node opens the service and the service makes the
  // publisher. They are declared in that order, so they are destroyed in the reverse one, the
  // publisher first.
  explicit EngineSide(const SHM::Config& config) : node(SHM::Node::create(config).take()) {
    service.emplace(SHM::Service::openOrCreate(node, kTelemetry).take());
    publisher.emplace(service->createPublisher().take());
  }
  // Fields not set here keep the defaults of the struct. The assertion is fatal only to this
  // function, so the calling test runs on after a failed send.
  void send(std::uint64_t sequence, std::uint64_t generation = 1, std::uint32_t magic = F::kTransportSnapshotMagic) {
    F::TransportSnapshot s;
    s.magic = magic;
    s.sequence = sequence;
    s.generation = generation;
    ASSERT_EQ(publisher->sendCopy(s), SHM::ErrorCode::None);
  }
  SHM::Node node;
  std::optional<SHM::Service> service;
  std::optional<SHM::Publisher> publisher;
};

class ReaderTest : public EngineManagerTest {
 protected:
  // The hooks read the members at each call, so a test can move the clock after the reader is
  // built. Sleeping only advances that clock, so no test waits in real time.
  ReaderTest() {
    velmor::sync::ReaderHooks hooks;
    hooks.config = [this] { return config; };
    hooks.now = [this] { return clock; };
    hooks.sleep = [this](std::chrono::milliseconds d, const std::stop_token&) { clock += d; };
    hooks.deliver = [this](const std::string& text) { delivered.push_back(json::parse(text)); };
    reader.emplace(hooks);
  }
  void advance(int ms) { clock += std::chrono::milliseconds(ms); }

  TempDir dir;
  SHM::Config config{dir.file("velmor-shm")};
  std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};
  std::vector<json> delivered;
  // Declared last, so the reader goes before the clock, the list and the directory its hooks use.
  std::optional<TransportSnapshotReader> reader;
};

TEST_F(ReaderTest, WaitsSilentlyUntilTheEngineCreatesTheService) {
  // The first failure is logged and the three that repeat its reason are only counted, which gives
  // the attemptsWhileWaiting of 3 below, not 4.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(reader->connect());
  const auto waiting = events("transport.telemetry.reader.waiting");
  ASSERT_EQ(waiting.size(), 1u) << "a repeated reason is only counted";
  EXPECT_EQ(waiting[0]["command"], "transport.telemetry");
  EXPECT_EQ(waiting[0]["payload"]["service"], "Velmor/TransportTelemetry");
  EXPECT_EQ(waiting[0]["payload"]["note"], "retrying until the engine publishes the service");
  // A result of 0 from rfind with start 0 means that the reason begins with this text; whatever
  // follows it is left open.
  EXPECT_EQ(waiting[0]["payload"]["reason"].get<std::string>().rfind("service open failed: service_missing", 0), 0u)
      << waiting[0];

  EngineSide engine(config);
  EXPECT_TRUE(reader->connect());
  const auto connected = events("transport.telemetry.reader.connected");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0]["payload"]["attemptsWhileWaiting"], 3);
}

TEST_F(ReaderTest, AnotherPayloadTypeNeverConnects) {
  SHM::Node node = SHM::Node::create(config).take();
  SHM::ServiceId other = kTelemetry;
  // Only the size differs, so the service is found under its name but does not match. The reason
  // is then service_incompatible, not the service_missing of an absent one.
  other.payloadSize = 128;
  auto service = SHM::Service::openOrCreate(node, other).take();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader->connect());
  const auto waiting = events("transport.telemetry.reader.waiting");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_NE(waiting[0]["payload"]["reason"].get<std::string>().find("service_incompatible"), std::string::npos)
      << waiting[0];
}

// One poll after the engine has sent some snapshots: what it gives and what the
// pages receive.
struct Step {
  const char* what;
  int advanceMs;
  std::vector<std::uint64_t> sequences;  // sent before the poll, in order
  std::uint64_t generation;
  std::uint32_t magic;
  Poll expected;
  // Empty when the poll must deliver nothing. A value also implies that exactly one snapshot is
  // delivered.
  std::optional<std::uint64_t> deliveredSequence;
};

TEST_F(ReaderTest, HandsOnNewerValidSnapshotsAtMostEvery30ms) {
  EngineSide engine(config);
  ASSERT_TRUE(reader->connect());
  const std::uint32_t ok = F::kTransportSnapshotMagic;
  // The steps build on each other, so their order and times matter. Counted from the first emit, 3
  // goes at 32 ms, 6 at 96 and 8 at 128, in the same instant as the refusal, which therefore does
  // not use up the gap. At 160 a sequence of 2 after 8 counts as a new timeline, though the
  // generation is still 1. At 202 generation 3 is held only for the gap, and the same snapshot
  // goes at 232, so a held one is not remembered as seen.
  const Step steps[] = {
      {"nothing waiting", 0, {}, 1, ok, Poll::Nothing, std::nullopt},
      {"sequence 0 is never handed on", 0, {0}, 1, ok, Poll::Held, std::nullopt},
      {"the first valid one goes at once", 0, {1}, 1, ok, Poll::Emitted, 1},
      {"16 ms after an emit is too soon", 16, {2}, 1, ok, Poll::Held, std::nullopt},
      {"32 ms after it is not", 16, {3}, 1, ok, Poll::Emitted, 3},
      {"a stalled publisher repeats itself", 32, {3}, 1, ok, Poll::Held, std::nullopt},
      {"only the newest of several counts", 32, {4, 5, 6}, 1, ok, Poll::Emitted, 6},
      {"a wrong magic is refused", 32, {7}, 1, 0x54524E53, Poll::Invalid, std::nullopt},
      {"after the refusal the next valid one goes", 0, {8}, 1, ok, Poll::Emitted, 8},
      {"a new timeline in the same subscription is not held back", 32, {2}, 1, ok, Poll::Emitted, 2},
      {"a new generation at the same sequence goes", 32, {2}, 2, ok, Poll::Emitted, 2},
      {"the gap still holds across a new generation", 10, {1}, 3, ok, Poll::Held, std::nullopt},
      {"and lets it through once passed", 30, {1}, 3, ok, Poll::Emitted, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    advance(s.advanceMs);
    // Everything is sent before the one poll, so with 4, 5 and 6 waiting the reader has to skip to
    // 6 and deliver once.
    for (std::uint64_t seq : s.sequences) engine.send(seq, s.generation, s.magic);
    const std::size_t before = delivered.size();
    EXPECT_EQ(reader->poll(), s.expected);
    if (s.deliveredSequence) {
      ASSERT_EQ(delivered.size(), before + 1);
      EXPECT_EQ(delivered.back()["sequence"], *s.deliveredSequence);
      EXPECT_EQ(delivered.back()["generation"], s.generation);
    } else {
      EXPECT_EQ(delivered.size(), before);
    }
  }
  const auto invalid = events("transport.telemetry.reader.invalid_snapshot");
  ASSERT_EQ(invalid.size(), 1u);
  // The payload shows the refused magic in decimal: 0x54524E53 is 1414680147. The other two values
  // are the struct's defaults, which send leaves alone.
  EXPECT_EQ(invalid[0]["payload"], json::parse(R"({"magic":1414680147,"protocol_version":1,"struct_size":256})"));
}

TEST_F(ReaderTest, ARestartedEngineIsHeardAtOnce) {
  std::optional<EngineSide> engine(std::in_place, config);
  ASSERT_TRUE(reader->connect());
  // No poll comes between the sends, so the reader meets the backlog at once and hands on just its
  // newest, 500.
  for (std::uint64_t seq = 1; seq <= 500; ++seq) engine->send(seq);
  ASSERT_EQ(reader->poll(), Poll::Emitted);
  ASSERT_EQ(delivered.back()["sequence"], 500);

  // The engine ends and a new one publishes into the service the subscription kept.
  engine->publisher.reset();
  // The new publisher uses the same service, so the reader keeps its subscription and has to
  // notice the restart from the sequence alone, which falls from 500 to 1 while the generation
  // stays the default.
  SHM::Publisher again = engine->service->createPublisher().take();
  F::TransportSnapshot first;
  first.sequence = 1;
  ASSERT_EQ(again.sendCopy(first), SHM::ErrorCode::None);
  // Moves past the 30 ms gap, so that only the comparison of sequences could still hold the
  // snapshot back.
  advance(32);
  EXPECT_EQ(reader->poll(), Poll::Emitted);
  EXPECT_EQ(delivered.back()["sequence"], 1);
}

// Takes the reader's subscriber region away, as another process reclaiming it would.
void takeOverRegions(const std::string& serviceFile) {
  // The file is opened a second time, apart from the mappings the service and the reader have. The
  // fatal assertions in here leave only this helper, not the test.
  const int fd = ::open(serviceFile.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // The mapping is shared, so what is written here shows in the reader's own mapping of the file.
  // It stays valid after the descriptor is closed.
  void* base = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(base, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(base);
  const auto& header = *reinterpret_cast<VELMOR::SHM::LAYOUT::FileHeader*>(bytes);
  // The helper does not know which slot the reader holds, so it changes all of them. Region i
  // starts at regionOffset + regionStride * i.
  for (std::uint32_t i = 0; i < header.maxSubscribers; ++i) {
    auto& control =
        *reinterpret_cast<VELMOR::SHM::LAYOUT::RegionControl*>(bytes + header.regionOffset + header.regionStride * i);
    // A subscriber whose region has moved to another generation no longer owns it, and its next
    // receive reports disconnected. The increment is atomic because the word is shared with other
    // users of the file.
    VELMOR::SHM::LAYOUT::atom(control.generation).fetch_add(1);
  }
  ::munmap(base, static_cast<std::size_t>(st.st_size));
}

TEST_F(ReaderTest, AReceiveErrorDropsTheSubscriptionAndReconnectsAtOnce) {
  EngineSide engine(config);
  ASSERT_TRUE(reader->connect());
  engine.send(40);
  ASSERT_EQ(reader->poll(), Poll::Emitted);

  // Sent before the regions are taken, so a snapshot is waiting when the receive fails. It must be
  // lost with the subscription, not delivered late.
  engine.send(41);
  takeOverRegions(engine.service->filePath());
  EXPECT_EQ(reader->poll(), Poll::Failed);
  EXPECT_FALSE(reader->subscribed());
  const auto failed = events("transport.telemetry.reader.receive_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["payload"], json::parse(R"({"error":"disconnected"})"));
  EXPECT_TRUE(delivered.size() == 1) << "the interrupted poll's snapshot is discarded";

  // The service itself was never gone, so the first attempt succeeds and the connected event
  // counts 0 failed ones.
  ASSERT_TRUE(reader->connect());
  EXPECT_EQ(events("transport.telemetry.reader.connected").back()["payload"]["attemptsWhileWaiting"], 0);
  // Sequence 40 was already delivered and the test has not advanced the clock since, so neither
  // the old comparison nor the 30 ms gap carries over to the new subscription.
  engine.send(40);  // a new subscription compares from scratch
  EXPECT_EQ(reader->poll(), Poll::Emitted);
  EXPECT_EQ(delivered.back()["sequence"], 40);
}

TEST(TransportSnapshotEvent, LevelsAndKeysAsThePagesReadThem) {
  struct Case {
    // Each word packs a channel in its upper 16 bits and a level in thousandths in the lower 16.
    std::vector<std::uint32_t> words;
    const char* levels;
  };
  // A zero word is an empty slot and is left out, even between used ones. 3 << 16 is not zero, so
  // channel 3 stays with level 0.0, and a bare 250 is channel 0 at 0.25. Channel 0 at level 0
  // therefore cannot be told from an empty slot.
  const Case cases[] = {
      {{}, "[]"},
      {{(7u << 16) | 500}, "[[7,0.5]]"},
      {{250}, "[[0,0.25]]"},
      {{3u << 16}, "[[3,0.0]]"},
      {{(2u << 16) | 1000, 0, (9u << 16) | 1, (65535u << 16) | 333}, "[[2,1.0],[9,0.001],[65535,0.333]]"},
  };
  for (const Case& c : cases) {
    F::TransportSnapshot s;
    std::copy(c.words.begin(), c.words.end(), s.channel_levels);
    const std::string text = velmor::sync::transport_snapshot_event_text(s);
    // The comma after the list makes sure that it ends there, so an extra entry would not pass
    // unnoticed.
    EXPECT_NE(text.find(std::string("\"channel_levels\":") + c.levels + ","), std::string::npos) << text;
  }

  F::TransportSnapshot s;
  s.playback_state = 1;
  // The largest 64-bit value has to appear digit for digit, which a detour through a floating
  // point number would not keep.
  s.sequence = 18446744073709551615ull;
  s.generation = 4;
  s.sample_position = -64;
  // The tick position has 32 fraction bits, so 960 ticks are 960 * 4294967296 = 4123168604160.
  s.tick_position_q32 = 960ll << 32;
  s.tempo_milli_bpm = 120000;
  s.flags = 1;
  s.timestamp_ns = 123456789;
  s.sample_rate = 48000;
  s.source_id = 2;
  s.source_type = 1;
  s.source_generation = 3;
  // The slot's index plays no part in the output: slot 43 is listed as channel 5 because its word
  // says so.
  s.channel_levels[43] = (5u << 16) | 125;
  // The whole text is compared, so the order of the keys and the absence of spaces are fixed as
  // well as the values.
  EXPECT_EQ(velmor::sync::transport_snapshot_event_text(s),
            R"({"sequence":18446744073709551615,"generation":4,"sample_position":-64,)"
            R"("tick_position_q32":4123168604160,"tempo_milli_bpm":120000,"channel_levels":[[5,0.125]],)"
            R"("playback_state":1,"flags":1,"timestamp_ns":123456789,"sample_rate":48000,"source_id":2,)"
            R"("source_type":1,"source_generation":3})");
}

TEST_F(EngineManagerTest, ShmConfigurationNamesTheRootOrSaysWhyNot) {
  TempDir dir;
  // A plain file used as a parent directory, so that creating the root below it fails even for a
  // user with every permission.
  const std::string file = dir.file("plain-file");
  std::ofstream(file) << "x";
  struct Case {
    std::string root;
    const char* warning;  // nullptr: none
    bool keepsRoot;
  };
  // A root that cannot be created is still kept in the configuration, with a warning. A relative
  // path or one of 4001 characters is not taken over at all. The repeated first case finds its
  // directory already there and must stay silent.
  const Case cases[] = {
      {dir.file("velmor-shm"), nullptr, true},
      {dir.file("velmor-shm"), nullptr, true},  // already there
      {file + "/velmor-shm", "transport.telemetry.root_path.create_failed", true},
      {"relative/velmor-shm", "transport.telemetry.root_path.invalid_path", false},
      {"/" + std::string(4000, 'x'), "transport.telemetry.root_path.invalid_path", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.substr(0, 80));
    // The log goes on growing over the cases, so each one looks only at the events added after
    // this count.
    const std::size_t before = events().size();
    const SHM::Config config = velmor::sync::build_shm_config_for(c.root);
    const auto all = events();
    std::vector<json> added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    if (c.warning == nullptr) {
      EXPECT_TRUE(added.empty());
    } else {
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0]["event"], c.warning);
      EXPECT_EQ(added[0]["level"], "warn");
      EXPECT_EQ(added[0]["payload"]["rootPath"], c.root);
      EXPECT_TRUE(added[0]["payload"]["error"].is_string());
    }
    EXPECT_EQ(config.rootDirectory == c.root, c.keepsRoot);
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("velmor-shm").c_str(), &st), 0);
  // The mask drops the file type bits. The directory must be open to its owner alone, also after
  // the second case found it in place.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
