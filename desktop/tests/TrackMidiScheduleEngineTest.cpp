// A long track schedule from the page's command to the real engine's audio
// thread, through a private shared-memory root, while the snapshot reader hands
// the engine's transport snapshots on as page events.
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "CommandFixture.h"
#include "sync/TransportSnapshotThread.h"

using namespace VELMOR::TEST;

namespace {

std::string simulatedDriver(const TempDir& dir) {
  const std::string path = dir.file("sim.json");
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before an engine is given the path. The name is what the test later searches the driver list
  // for, and the preferred buffer of 128 is the size it then applies.
  std::ofstream(path) << R"({"name":"Sim Schedule","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],"clock":"realtime"})";
  return path;
}

// Checks both layers of an answer, the call itself and the status inside its value. It uses EXPECT
// because the fatal assertions cannot return from a function that has a result.
json data(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["status"], "ok") << a.value;
  return a.value["data"];
}

// The reader on its thread, as the application runs it, until stopped.
class SnapshotFollower {
 public:
  // Only the root and the delivery are replaced, the other hooks stay the application's. The hooks
  // hold this object's address, so it must stay where it is while the thread runs. The thread
  // starts in the constructor's body, when the mutex and the list already exist.
  explicit SnapshotFollower(const std::string& root) {
    velmor::sync::ReaderHooks hooks = velmor::sync::application_reader_hooks();
    hooks.config = [root] { return VELMOR::SHM::Config{root}; };
    // Runs on the reader's thread, while received() is called from the test's, hence the lock on
    // both sides.
    hooks.deliver = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      received_.push_back({std::chrono::steady_clock::now(), json::parse(text)});
    };
    thread_.emplace(std::move(hooks));
  }
  void stop() { thread_->stop(); }
  // Returns a copy made under the lock, so the caller can walk it while deliveries go on.
  std::vector<std::pair<std::chrono::steady_clock::time_point, json>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, json>> received_;
  // Last, so that it is stopped before what it delivers to goes.
  std::optional<velmor::sync::TransportSnapshotThread> thread_;
};

// 10,000 short notes over two seconds at 120 bpm, cycling through the MIDI channels.
json twentyThousandEvents() {
  json events = json::array();
  for (std::uint64_t p = 0; p < 10000; ++p) {
    // Multiplying before dividing keeps the spread even in whole ticks: p = 3 gives 481 and the
    // last note, p = 9999, gives 480 + 3839 = 4319. The 3840 ticks are four quarters of 960, two
    // seconds at 120 bpm. Two or three notes share a tick.
    const std::uint64_t on = 480 + p * 3840 / 10000;
    const int channel = static_cast<int>(p % 16);
    // Keys run from 40 to 79. A pair of channel and key returns after 80 notes, about 30 ticks
    // later, so the 20 tick note before it has already ended.
    const int key = 40 + static_cast<int>(p % 40);
    // The last number is the event's sequence, unique over the list, with a note's off directly
    // after its on. The list is not in tick order: the off at 500 comes before the next on at 480.
    events.push_back({on, 0x90, channel, key, 90, 0, 2 * p});
    events.push_back({on + 20, 0x80, channel, key, 0, 0, 2 * p + 1});
  }
  return events;
}

TEST_F(EngineManagerTest, ALongScheduleIsPlayedWholeWhileSnapshotsReachThePages) {
  TempDir drivers;
  TempDir shm;
  const std::string root = shm.file("velmor-shm");
  velmor::EngineManagerOptions options = realEngineOptions(simulatedDriver(drivers));
  // The engine process learns the private root from its environment, the publisher and the
  // follower in this process from their config hooks. All three have to name the same directory to
  // meet.
  options.extra_env.emplace_back("VELMOR_SHM_DIR", root);
  velmor::EngineManager manager(options);
  velmor::sync::PublisherHooks publisherHooks = velmor::sync::application_publisher_hooks();
  publisherHooks.config = [root] { return VELMOR::SHM::Config{root}; };
  velmor::sync::MidiSchedulePublisherState publisher(publisherHooks);
  velmor::commands::CommandServices services;
  services.engine = &manager;
  services.publisher = &publisher;
  auto call = [&](const std::string& name, const json& args = json::object()) {
    return callCommand(services, name, args);
  };

  // Follows from before the first command, so the snapshots it collects cover the time before
  // playback as well as the playback itself.
  SnapshotFollower follower(root);
  std::string sim;
  const json listed = data(call("get_audio_drivers_info"));
  for (const auto& d : listed["drivers"]) {
    if (d["label"] == "Sim Schedule") sim = d["value"];
  }
  ASSERT_FALSE(sim.empty()) << listed;
  data(call("apply_audio_driver_config", {{"driverIndex", sim}, {"bufferSize", "128"}}));
  ASSERT_EQ(data(call("ensure_audio_stream_started"))["started"], true);
  const json channel =
      data(call("add_midi_tab_track_channel",
                {{"tabTrackId", 1}, {"midiChannel", 0}, {"tempoMapRevision", 0}, {"routingRevision", 0}}));
  const json channelId = channel["channelId"];
  ASSERT_TRUE(channelId.is_number_unsigned()) << channel;

  // The schedule is sent while the transport stands still. Its first event is at tick 480, a
  // quarter of a second after the start.
  const json sent = data(call("send_track_midi_schedule", {{"channelId", channelId},
                                                           {"tempoMilliBpm", 120000},
                                                           {"ticksPerQuarter", 960},
                                                           {"events", twentyThousandEvents()}}));
  // 20000 events in 79 chunks means 78 full ones and a last partial one, which holds for 254 to
  // 256 events per chunk. A change of the chunk's capacity changes this number.
  EXPECT_EQ(sent, json({{"channelId", channelId}, {"chunkCount", 79}, {"eventCount", 20000}}));
  const auto published = events("midi_schedule.publish");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["payload"], sent);

  data(call("transport_play"));
  json status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Ends at the full count or at the deadline. A timeout is not reported here but by the count
  // check that follows, which prints the last status.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = data(call("midi_schedule_status"));
  } while (status["dispatchedEvents"] < 20000 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(status["dispatchedEvents"], 20000) << status;
  // The full count alone would not show that nothing was dropped, late or outdated on the way, so
  // these counters have to be zero as well.
  EXPECT_EQ(status["droppedEvents"], 0) << status;
  EXPECT_EQ(status["skippedBeforeBlock"], 0) << status;
  EXPECT_EQ(status["staleChunks"], 0) << status;
  const json intake = data(call("midi_schedule_channel_status"));
  EXPECT_EQ(intake["receivedChunkCount"], 79) << intake;
  EXPECT_EQ(intake["droppedChunkCount"], 0) << intake;

  // Stopped before the list is read, so that it is final. The last event is at tick 4339, about
  // 2.26 seconds in, and with a snapshot handed on every second 16 ms that is about 70, well over
  // the 20 asked for.
  follower.stop();
  const auto snapshots = follower.received();
  ASSERT_GT(snapshots.size(), 20u) << "the engine publishes every 16 ms";
  bool playing = false;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const json& s = snapshots[i].second;
    // Stays true once a playing snapshot was seen, since the first ones may come from before
    // transport_play.
    playing = playing || s["playback_state"] == 1;
    if (i == 0) continue;
    EXPECT_GT(s["sequence"], snapshots[i - 1].second["sequence"]);
  }
  EXPECT_TRUE(playing);
  manager.stop_on_exit();
}

}  // namespace
