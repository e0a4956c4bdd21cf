// The MIDI schedule's way into the real engine process, as the desktop sends it through shared
// memory: before the stream's first start, across a stop sent meanwhile and across later starts
// and stops, heard in the simulated driver's recording (these run again under TSan).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "EngineProcess.h"
#include "Recording.h"
#include "SchedulePublisher.h"
#include "TempDir.h"
#include "asio/Wav.h"
#include "formats/ShmFormats.h"
#include "shm/Shm.h"

namespace {

using Json = nlohmann::json;
using namespace VELMOR;
using FORMATS::MidiScheduleChunk;
using TEST::EngineProcess;
using TEST::TempDir;

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json reply =
      Json::parse(engine.request(R"({"type":"request","id":"i","cmd":")" + cmd + R"(","payload":)" + payload + "}"));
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

void openSimulatedStream(EngineProcess& engine) {
  int index = -1;
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  for (const auto& d : drivers) {
    if (d["name"] == "Sim Intake") index = d["index"];
  }
  ASSERT_GE(index, 0);
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":64})");
  call(engine, "engine.open");
}

// An engine on a simulated driver that runs its buffers as fast as it can and records them:
// frame f of the recording is transport sample f when Play was queued before the start.
struct RecordingEngine {
  TempDir dir;
  std::optional<EngineProcess> engine;
  RecordingEngine() {
    std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Intake","inputs":2,"outputs":2,
        "buffer":{"min":64,"max":2048,"preferred":64,"granularity":-1},"sampleRates":[48000],
        "sampleType":"Float32","clock":"fast","maxBuffers":5000,"record":"out.wav"})";
    engine.emplace(std::vector<std::string>{"--json"}, std::vector<std::pair<std::string, std::optional<std::string>>>{
                                                           {"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}});
  }
  // The stream opened, not started, and a tab-track channel (id 2) with its built-in instrument.
  void prepare() {
    openSimulatedStream(*engine);
    ASSERT_EQ(call(*engine, "channel.add_midi_tab_track",
                   R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"],
              2);
    ASSERT_TRUE(waitFor([&] {
      return engine->engineLog().find("midi.schedule.channel.subscriber.started") != std::string::npos;
    })) << engine->engineLog();
  }
  // Plays from sample 0 until the driver's 5000 buffers are used up, and answers the recording's left side.
  std::vector<float> playThrough() {
    call(*engine, "transport.play");
    call(*engine, "engine.start");
    EXPECT_TRUE(TEST::waitForRecordedFrames(dir.file("out.wav"), 5000 * 64))
        << TEST::recordedFrames(dir.file("out.wav")) << " frames recorded";
    call(*engine, "engine.stop");
    call(*engine, "engine.close");
    VELMOR::ASIO::WavData wav;
    std::string error;
    EXPECT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
    std::vector<float> left;
    for (std::size_t f = 0; f < wav.frames(); ++f) left.push_back(wav.samples[f * wav.channels]);
    return left;
  }
};

// A chunk of channel 2's events; the ticks are 25 samples each (48 kHz, 120 BPM, 960 per quarter).
MidiScheduleChunk chunkOf(std::uint32_t sequence, const std::vector<FORMATS::MidiScheduleEvent>& events) {
  MidiScheduleChunk c;
  c.sequence = sequence;
  for (FORMATS::MidiScheduleEvent e : events) {
    e.samplePosition = static_cast<std::int64_t>(e.tickPosition) * 25;
    e.channelId = 2;
    e.sequence = c.eventCount;
    c.events[c.eventCount++] = e;
  }
  return c;
}

FORMATS::MidiScheduleEvent midi(std::uint64_t tick, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
  FORMATS::MidiScheduleEvent e;
  e.tickPosition = tick;
  e.status = status;
  e.data1 = key;
  e.data2 = velocity;
  return e;
}

// A short note: on at the tick, off a sixteenth later.
std::vector<FORMATS::MidiScheduleEvent> note(std::uint64_t tick, std::uint8_t key) {
  return {midi(tick, 0x90, key, 100), midi(tick + 240, 0x80, key, 0)};
}

// The first frame from `from` on that sounds, or the recording's length.
std::size_t firstSound(const std::vector<float>& x, std::size_t from) {
  for (std::size_t f = from; f < x.size(); ++f) {
    if (std::fabs(x[f]) > 1e-4f) return f;
  }
  return x.size();
}

Json scheduleStatus(EngineProcess& engine) { return call(engine, "midi.schedule.status"); }

}  // namespace

TEST(ScheduleIntakeProcess, ALongScheduleSentBeforeTheStreamStartsArrivesWholeAndPlaysOnTime) {
  RecordingEngine e;
  ASSERT_NO_FATAL_FAILURE(e.prepare());
  EngineProcess& engine = *e.engine;
  VELMOR::TEST::SchedulePublisher publisher;
  ASSERT_EQ(publisher.open(engine.shmRoot()), "");
  ASSERT_TRUE(publisher.waitForSubscriber());

  // 79 chunks, more than the engine's ring holds, while no stream runs: a note at 0.5 s in the
  // first, one at 4 s in the last, and between them releases of a key nothing holds.
  std::vector<MidiScheduleChunk> chunks{chunkOf(1, note(960, 60))};
  for (std::uint32_t n = 2; n < 79; ++n) {
    std::vector<FORMATS::MidiScheduleEvent> quiet;
    for (std::uint64_t i = 0; i < 256; ++i) quiet.push_back(midi(1200 + (n * 256 + i) / 4, 0x80, 100, 0));
    chunks.push_back(chunkOf(n, quiet));
  }
  chunks.push_back(chunkOf(79, note(7680, 72)));
  std::uint32_t events = 0;
  for (const auto& c : chunks) {
    events += c.eventCount;
    ASSERT_EQ(publisher.send(c), SHM::ErrorCode::None);
  }
  Json status;
  EXPECT_TRUE(waitFor([&] {
    status = scheduleStatus(engine);
    return status["queuedEvents"] == events;
  })) << "every chunk is taken in before the first start: "
      << status.dump();
  EXPECT_EQ(call(engine, "midi.schedule.channel_status")["receivedChunkCount"], 79);

  const std::vector<float> left = e.playThrough();
  ASSERT_GT(left.size(), 200000u);
  const std::size_t first = firstSound(left, 0);
  EXPECT_GE(first, 24000u) << "nothing sounds before the first note";
  EXPECT_LT(first, 24000u + 64) << "the first note at its sample";
  const std::size_t last = firstSound(left, 192000 - 4800);
  EXPECT_GE(last, 192000u) << "the first note has faded by then";
  EXPECT_LT(last, 192000u + 64) << "the last chunk's note at its sample";
  status = scheduleStatus(engine);
  EXPECT_EQ(status["dispatchedEvents"], events) << status.dump();
  EXPECT_EQ(status["droppedEvents"], 0);
  EXPECT_EQ(status["skippedBeforeBlock"], 0);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  EXPECT_NE(
      engine.engineLog().find(
          R"("event":"midi.schedule.channel.subscriber.stopped","command":"midi.schedule.channel","payload":{"received":79,"dropped":0})"),
      std::string::npos);
}

TEST(ScheduleIntakeProcess, AStopBeforeTheStreamStartsDropsOnlyWhatWasSentBeforeIt) {
  RecordingEngine e;
  ASSERT_NO_FATAL_FAILURE(e.prepare());
  EngineProcess& engine = *e.engine;
  VELMOR::TEST::SchedulePublisher publisher;
  ASSERT_EQ(publisher.open(engine.shmRoot()), "");
  ASSERT_TRUE(publisher.waitForSubscriber());

  // Stopped at sample 0 a stop keeps the generation: once the seek after it shows, it has been applied.
  ASSERT_EQ(publisher.send(chunkOf(1, note(960, 60))), SHM::ErrorCode::None);
  call(engine, "transport.stop");
  call(engine, "transport.seek_samples", R"({"samplePosition":4800})");
  EXPECT_TRUE(waitFor([&] { return call(engine, "transport.status")["state"]["samplePosition"] == 4800; }));
  Json status = scheduleStatus(engine);
  EXPECT_EQ(status["generation"], 0) << status.dump();
  EXPECT_EQ(status["queuedEvents"], 2) << "the stop at 0 kept the first note";

  // Away from 0 it drops everything sent before it, whether the engine had taken it in or not.
  ASSERT_EQ(publisher.send(chunkOf(2, note(1440, 64))), SHM::ErrorCode::None);
  call(engine, "transport.stop");
  EXPECT_TRUE(waitFor([&] {
    status = scheduleStatus(engine);
    return status["generation"] == 1;
  })) << status.dump();
  EXPECT_EQ(status["queuedEvents"], 0);
  EXPECT_EQ(call(engine, "transport.status")["state"]["samplePosition"], 0);

  // What is sent after it stays and plays.
  ASSERT_EQ(publisher.send(chunkOf(3, note(1920, 72))), SHM::ErrorCode::None);
  EXPECT_TRUE(waitFor([&] { return scheduleStatus(engine)["queuedEvents"] == 2; }));
  const std::vector<float> left = e.playThrough();
  const std::size_t first = firstSound(left, 0);
  EXPECT_GE(first, 48000u) << "neither note sent before the stop plays";
  EXPECT_LT(first, 48000u + 64) << "the note sent after it plays at its sample";
  EXPECT_EQ(scheduleStatus(engine)["dispatchedEvents"], 2);
}

TEST(ScheduleIntakeProcess, ChunksSentWhileTheStreamStandsArriveWholeAcrossStartsAndStops) {
  RecordingEngine e;
  ASSERT_NO_FATAL_FAILURE(e.prepare());
  EngineProcess& engine = *e.engine;
  VELMOR::TEST::SchedulePublisher publisher;
  ASSERT_EQ(publisher.open(engine.shmRoot()), "");
  ASSERT_TRUE(publisher.waitForSubscriber());
  std::uint32_t sent = 0;
  auto send = [&](int chunks) {
    for (int i = 0; i < chunks; ++i) {
      ++sent;
      ASSERT_EQ(publisher.send(chunkOf(sent, note(960 * sent, 60))), SHM::ErrorCode::None);
    }
  };
  // The transport stands, so nothing is played: every event stays queued whoever takes it in.
  for (int round = 0; round < 6; ++round) {
    send(40);
    EXPECT_TRUE(waitFor([&] { return scheduleStatus(engine)["queuedEvents"] == 2 * sent; }))
        << "round " << round << ": more than the ring holds arrives while the stream stands";
    call(engine, "engine.start");
    send(3);
    call(engine, "transport.seek_samples", R"({"samplePosition":480})");
    EXPECT_TRUE(waitFor([&] { return scheduleStatus(engine)["queuedEvents"] == 2 * sent; })) << round;
    call(engine, "engine.stop");
  }
  EXPECT_EQ(call(engine, "midi.schedule.channel_status")["receivedChunkCount"], sent);
  call(engine, "transport.stop");
  EXPECT_TRUE(waitFor([&] { return scheduleStatus(engine)["generation"] == 1; }));
  EXPECT_EQ(scheduleStatus(engine)["queuedEvents"], 0);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
}
