// The engine's shared-memory threads seen from another process, as the desktop
// sees them: snapshots on Velmor/TransportTelemetry and the roots they live
// under, through the real engine on a private root (the schedules published on
// Velmor/MidiSchedule: ScheduleIntakeProcessTest.cpp).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "EngineProcess.h"
#include "TempDir.h"
#include "formats/ShmFormats.h"
#include "shm/Shm.h"

namespace {

using Json = nlohmann::json;
using namespace VELMOR;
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
bool waitFor(Predicate done, int milliseconds = 60000) {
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
  std::optional<TransportSnapshot> next(int milliseconds = 60000) {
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
    // The next one, unless a stalled reader's buffer lost some: a period apart at least for each.
    ASSERT_GT(t->sequence, s->sequence);
    EXPECT_GE(t->timestamp_ns - s->timestamp_ns, (t->sequence - s->sequence) * 16'000'000u);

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

namespace {

// The node entries under `root` of the process `pid` ("<pid>-<n>.node").
std::size_t nodeEntriesOf(const std::string& root, pid_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/nodes", ec)) {
    if (entry.path().filename().string().rfind(std::to_string(pid) + "-", 0) == 0) ++count;
  }
  return count;
}

std::vector<Json> sweptRecords(const EngineProcess& engine) {
  std::vector<Json> out;
  std::istringstream lines(engine.engineLog());
  for (std::string line; std::getline(lines, line);) {
    const Json record = Json::parse(line, nullptr, false);
    if (record.is_object() && record.value("event", "") == "shm.stale_nodes.swept") out.push_back(record["payload"]);
  }
  return out;
}

}  // namespace

// An engine that is killed leaves its node entries behind. The next engine to
// start sweeps them, and so does one that exits, while another engine runs on
// the root; a live engine's entries stay through every sweep.
TEST(ShmProcess, AKilledEnginesNodeEntriesGoAtTheNextStartAndExit) {
  TempDir dir;
  const std::string root = dir.file("velmor-shm");
  const std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"VELMOR_SHM_DIR", root}};
  // Engines started beside the first one have the schedule thread's node (the
  // first one publishes the telemetry): the entries a killed one leaves are
  // counted once it is gone.
  auto killedEngine = [&](std::size_t& left) {
    EngineProcess killed({"--json"}, env);
    EXPECT_TRUE(waitFor([&] {
      return call(killed, "midi.schedule.channel_status")["running"] == true && nodeEntriesOf(root, killed.pid()) > 0;
    }));
    const pid_t pid = killed.pid();
    ::kill(pid, SIGKILL);
    killed.wait();
    left = nodeEntriesOf(root, pid);
    return pid;
  };

  EngineProcess bystander({"--json"}, env);
  ASSERT_TRUE(waitFor([&] {
    return call(bystander, "transport.status")["telemetryRunning"] == true &&
           call(bystander, "midi.schedule.channel_status")["running"] == true &&
           nodeEntriesOf(root, bystander.pid()) == 2;
  }));

  std::size_t left = 0;
  const pid_t first = killedEngine(left);
  ASSERT_GT(left, 0u) << "a killed engine removes nothing";
  EngineProcess next({"--json"}, env);
  ASSERT_TRUE(waitFor([&] { return call(next, "midi.schedule.channel_status")["running"] == true; }));
  EXPECT_EQ(nodeEntriesOf(root, first), 0u) << "swept at the next start";
  EXPECT_EQ(sweptRecords(next), std::vector<Json>{Json({{"count", left}, {"when", "start"}})});

  const pid_t second = killedEngine(left);
  ASSERT_GT(left, 0u);
  next.closeInput();
  EXPECT_EQ(next.wait(), 0);
  EXPECT_EQ(nodeEntriesOf(root, second), 0u) << "swept at the next exit";
  EXPECT_EQ(nodeEntriesOf(root, next.pid()), 0u) << "an engine that ends removes its own";
  EXPECT_EQ(sweptRecords(next).back(), Json({{"count", left}, {"when", "exit"}}));

  EXPECT_EQ(nodeEntriesOf(root, bystander.pid()), 2u) << "a live engine's entries stay";
  EXPECT_EQ(call(bystander, "transport.status")["telemetryRunning"], true);
  bystander.closeInput();
  EXPECT_EQ(bystander.wait(), 0);
  EXPECT_EQ(nodeEntriesOf(root, bystander.pid()), 0u);
  EXPECT_TRUE(sweptRecords(bystander).empty()) << "nothing was stale at its start or exit";
}
