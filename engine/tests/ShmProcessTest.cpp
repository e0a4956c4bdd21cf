// The engine's shared-memory threads seen from another process, as the desktop
// sees them: snapshots on Velmor/TransportTelemetry and schedules published on
// Velmor/MidiSchedule, through the real engine on a private root.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "EngineProcess.h"
#include "SchedulePublisher.h"
#include "TempDir.h"
#include "formats/ShmFormats.h"
#include "shm/Shm.h"

namespace {

using Json = nlohmann::json;
using namespace VELMOR;
using FORMATS::MidiScheduleChunk;
using FORMATS::TransportSnapshot;
using TEST::EngineProcess;
using TEST::TempDir;

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json reply =
      Json::parse(engine.request(R"({"type":"request","id":"s","cmd":")" + cmd + R"(","payload":)" + payload + "}"));
  EXPECT_TRUE(reply["ok"]) << cmd << ": " << reply.dump();
  return reply["payload"];
}

template <class Predicate>
bool waitFor(Predicate done, int milliseconds = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A reader of the engine's snapshots, connected as the desktop connects.
struct SnapshotReader {
  std::optional<SHM::Node> node;
  std::optional<SHM::Service> service;
  std::optional<SHM::Subscriber> subscriber;

  explicit SnapshotReader(const std::string& root) {
    auto n = SHM::Node::create(SHM::Config{root});
    if (!n) return;
    node.emplace(n.take());
    const SHM::ServiceId id{FORMATS::kTransportTelemetryService, FORMATS::kTransportSnapshotTypeName,
                            FORMATS::kTransportSnapshotSize, FORMATS::kTransportSnapshotAlignment};
    waitFor([&] {
      auto s = SHM::Service::openOnly(*node, id);
      if (s) service.emplace(s.take());
      return service.has_value();
    });
    if (!service) return;
    auto sub = service->createSubscriber(16);
    if (sub) subscriber.emplace(sub.take());
  }
  // The next snapshot that arrives within the time given.
  std::optional<TransportSnapshot> next(int milliseconds = 2000) {
    std::optional<TransportSnapshot> out;
    if (!subscriber) return out;
    waitFor(
        [&] {
          const SHM::Receipt r = subscriber->receive();
          if (r.status != SHM::ReceiveStatus::Sample) return false;
          out = r.sample.as<TransportSnapshot>();
          subscriber->release(r.sample);
          return true;
        },
        milliseconds);
    return out;
  }
};

// A simulated driver that plays in real time with 64-frame buffers.
std::string simulatedDriver(const TempDir& dir) {
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Shm","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":64,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"realtime"})";
  return dir.file("sim.json");
}

void openSimulatedStream(EngineProcess& engine) {
  int index = -1;
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  for (const auto& d : drivers) {
    if (d["name"] == "Sim Shm") index = d["index"];
  }
  ASSERT_GE(index, 0);
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":64})");
  call(engine, "engine.open");
}

}  // namespace

TEST(ShmProcess, SnapshotsDescribeTheTransportAndSurviveARestart) {
  TempDir dir;
  const std::string root = dir.file("velmor-shm");
  const std::string driver = simulatedDriver(dir);
  std::optional<SnapshotReader> reader;
  {
    EngineProcess engine({"--json"}, {{"VELMOR_SHM_DIR", root}, {"VELMOR_ASIO_DRIVERS", driver}});
    reader.emplace(root);
    ASSERT_TRUE(reader->subscriber) << "the engine creates the service on its own";
    std::optional<TransportSnapshot> s = reader->next();
    ASSERT_TRUE(s);
    EXPECT_TRUE(FORMATS::isAcceptedSnapshot(*s));
    EXPECT_EQ(s->playback_state, 0u);
    EXPECT_EQ(s->flags, 0u);
    EXPECT_EQ(s->sample_position, 0);
    EXPECT_EQ(s->tick_position_q32, 0);
    EXPECT_EQ(s->tempo_milli_bpm, 120000u);
    EXPECT_EQ(s->sample_rate, 48000u);
    EXPECT_EQ(s->source_id, 1u) << "the default live-input channel";
    EXPECT_EQ(s->source_type, 1u);
    EXPECT_EQ(s->source_generation, 0u);
    EXPECT_EQ(s->channel_levels[0], 0u) << "no block has run yet";
    std::optional<TransportSnapshot> t = reader->next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sequence, s->sequence + 1);
    EXPECT_GE(t->timestamp_ns - s->timestamp_ns, 16'000'000u) << "one period apart at least";

    EXPECT_TRUE(waitFor([&] { return call(engine, "transport.status")["telemetryRunning"] == true; }));
    EXPECT_GT(call(engine, "transport.status")["telemetryPublishedSnapshots"].get<std::uint64_t>(), 0u);

    openSimulatedStream(engine);
    call(engine, "transport.play");
    call(engine, "engine.start");
    std::optional<TransportSnapshot> playing;
    EXPECT_TRUE(waitFor([&] {
      playing = reader->next();
      return playing && playing->playback_state == 1 && playing->sample_position > 24000;
    }));
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->flags, 1u);
    EXPECT_EQ(playing->channel_levels[0] >> 16, 1u) << "the live-input channel's level word";
    EXPECT_EQ(playing->channel_levels[1], 0u);
    EXPECT_EQ(playing->tick_position_q32 >> 32, std::llround(static_cast<double>(playing->sample_position) / 25.0))
        << "960 ticks per 24000 samples, to the nearest tick";
    call(engine, "engine.stop");
    call(engine, "engine.close");
    call(engine, "channel.remove", R"({"channelId":1})");
    EXPECT_TRUE(waitFor([&] {
      const auto u = reader->next();
      return u && u->source_id == 0 && u->source_type == 0;
    })) << "no live-input channel, no source";
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_NE(engine.engineLog().find(R"("event":"transport.telemetry.publisher.stopped")"), std::string::npos);
  }
  // A new engine on the same root takes the service over; the reader stays connected.
  EngineProcess again({"--json"}, {{"VELMOR_SHM_DIR", root}});
  EXPECT_TRUE(waitFor([&] {
    const auto u = reader->next(200);
    return u && u->sequence <= 3 && u->source_id == 1;
  })) << "the new engine's snapshots start again at 1";
}

TEST(ShmProcess, ALongScheduleArrivesWholeAndIsDispatched) {
  TempDir dir;
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir)}});
  openSimulatedStream(engine);
  EXPECT_EQ(call(engine, "channel.add_midi_tab_track",
                 R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"],
            2);
  ASSERT_TRUE(waitFor([&] {
    return engine.engineLog().find("midi.schedule.channel.subscriber.started") != std::string::npos;
  })) << engine.engineLog();
  EXPECT_EQ(call(engine, "midi.schedule.channel_status")["running"], true);

  VELMOR::TEST::SchedulePublisher publisher;
  ASSERT_EQ(publisher.open(engine.shmRoot()), "");

  // 20,000 events for channel 2 from 1 s to 2 s after play: 79 chunks, more
  // than the engine's ring holds while no block drains it.
  constexpr std::uint32_t kEvents = 20000;
  std::vector<MidiScheduleChunk> chunks;
  for (std::uint32_t i = 0; i < kEvents; ++i) {
    if (i % 256 == 0) {
      chunks.emplace_back();
      chunks.back().sequence = static_cast<std::uint32_t>(chunks.size());
    }
    MidiScheduleChunk& c = chunks.back();
    FORMATS::MidiScheduleEvent& e = c.events[c.eventCount++];
    e.tickPosition = 1920 + (i * 1920ull) / kEvents;
    e.samplePosition = static_cast<std::int64_t>(e.tickPosition) * 25;
    e.channelId = 2;
    e.status = i % 2 == 0 ? 0x90 : 0x80;
    e.data1 = static_cast<std::uint8_t>(36 + i % 48);
    e.data2 = i % 2 == 0 ? 100 : 0;
    e.sequence = i;
  }
  ASSERT_EQ(chunks.size(), 79u);
  for (const auto& c : chunks) ASSERT_EQ(publisher.send(c), SHM::ErrorCode::None);
  // The ring fills and the rest waits in the subscriber's buffer, nothing lost.
  EXPECT_TRUE(waitFor([&] { return call(engine, "midi.schedule.channel_status")["receivedChunkCount"] == 31; }));

  call(engine, "transport.play");
  call(engine, "engine.start");
  Json status;
  EXPECT_TRUE(waitFor([&] {
    status = call(engine, "midi.schedule.status");
    return status["dispatchedEvents"] == kEvents;
  })) << status.dump();
  EXPECT_EQ(status["droppedEvents"], 0);
  EXPECT_EQ(status["skippedBeforeBlock"], 0);
  EXPECT_EQ(status["queuedEvents"], 0);
  const Json channel = call(engine, "midi.schedule.channel_status");
  EXPECT_EQ(channel["receivedChunkCount"], 79);
  EXPECT_EQ(channel["droppedChunkCount"], 0);

  call(engine, "midi.schedule.load_test_note",
       R"({"samplePosition":0,"status":144,"channel":0,"data1":60,"data2":90})");
  call(engine, "transport.seek_samples", R"({"samplePosition":0})");
  EXPECT_TRUE(waitFor([&] { return call(engine, "midi.schedule.status")["dispatchedEvents"] > kEvents; }))
      << "the test note plays at its sample";
  call(engine, "transport.stop");
  call(engine, "engine.stop");
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  for (
      const char* text :
      {R"("event":"midi.schedule.channel.subscriber.started","command":"midi.schedule.channel")",
       R"("event":"midi.schedule.channel.subscriber.stopped","command":"midi.schedule.channel","payload":{"received":79,"dropped":0})",
       R"("event":"transport.stop.queued")"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

TEST(ShmProcess, ARootTheLayerCannotUseStopsBothThreadsVisibly) {
  EngineProcess engine({"--json"}, {{"VELMOR_SHM_DIR", "relative/shm"}});
  // Both threads start, find the root unusable and end; on a busy machine that takes a while.
  EXPECT_TRUE(waitFor([&] { return call(engine, "transport.status")["telemetryRunning"] == false; }));
  EXPECT_TRUE(waitFor([&] { return call(engine, "midi.schedule.channel_status")["running"] == false; }));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  EXPECT_NE(log.find(R"("event":"transport.telemetry.node.create.fail")"), std::string::npos);
  EXPECT_NE(log.find(R"("event":"midi.schedule.channel.node.create.fail")"), std::string::npos);
}

TEST(ShmProcess, ARootWithABlankAndNonAsciiTextIsUsedAsGiven) {
  TempDir dir;
  const std::string root = dir.file("Jürgen Müller/velmor-shm");
  EngineProcess engine({"--json"}, {{"VELMOR_SHM_DIR", root}});
  SnapshotReader reader(root);
  ASSERT_TRUE(reader.subscriber) << "the engine's service lies under the desktop's root";
  EXPECT_TRUE(reader.next());
}
