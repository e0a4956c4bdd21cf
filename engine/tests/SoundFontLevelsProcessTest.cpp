// A General MIDI drum pattern and a velocity ramp played through the real engine process on
// the test bank's drum kit, recorded by the simulated driver: every hit's level against the
// SoundFont 2 format's figure for it, worked out from the bank file by the format's rules.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EngineProcess.h"
#include "Recording.h"
#include "ReplyLines.h"
#include "SchedulePublisher.h"
#include "SoundFontReference.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using namespace VELMOR::TEST;

namespace {

constexpr int kRate = 48000;
constexpr int kBuffer = 128;
constexpr int kHitTicks = 768;                          // 0.4 s between hits (25 samples a tick)
constexpr int kHeldTicks = 600;                         // each hit held 0.3125 s
constexpr int kWindow = static_cast<int>(0.3 * kRate);  // frames measured per hit

std::string req(const std::string& id, const std::string& cmd, const std::string& payload = "{}") {
  const std::string heavy = cmd == "channel.load_instrument" ? R"("class":"heavy",)" : "";
  return R"({)" + heavy + R"("type":"request","id":")" + id + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

struct Hit {
  int key;
  int velocity;
};

}  // namespace

TEST(SoundFontLevelsProcess, ADrumPatternAndAVelocityRampMatchTheFormatsCurve) {
  const std::filesystem::path bank = std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/default.sf2";
  const ReferenceBank reference(bank.string());
  if (!reference.error.empty()) GTEST_SKIP() << reference.error;
  TempDir dir;
  std::filesystem::copy_file(bank, dir.file("kit.sf2"));

  // Kick 36, snare 38 and closed hi-hat 42 on channel 10, then the kick and the hi-hat
  // from velocity 127 down to 16.
  std::vector<Hit> hits = {{36, 127}, {42, 100}, {38, 110}, {42, 80}, {36, 90}, {42, 64}, {38, 50}, {42, 40}};
  for (int key : {36, 42}) {
    for (int velocity : {127, 112, 96, 80, 64, 48, 32, 16}) hits.push_back({key, velocity});
  }
  // Volume (CC 7) 90 first: every hit 6 dB down, so that the loudest stays far below full
  // scale and no guard on the master output touches it.
  std::vector<ScheduleNote> notes = {{0, 0xB9, 7, 90}};
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto tick = static_cast<std::uint64_t>(kHitTicks * (i + 1));
    notes.push_back({tick, 0x99, static_cast<std::uint8_t>(hits[i].key), static_cast<std::uint8_t>(hits[i].velocity)});
    notes.push_back({tick + kHeldTicks, 0x89, static_cast<std::uint8_t>(hits[i].key), 0});
  }
  std::stable_sort(notes.begin(), notes.end(),
                   [](const ScheduleNote& a, const ScheduleNote& b) { return a.tick < b.tick; });
  const int buffers = (kHitTicks * (static_cast<int>(hits.size()) + 2) * 25) / kBuffer;

  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Kit","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"fast","maxBuffers":)"
                                      << buffers << R"(,"record":"kit.wav"})";
  EngineProcess engine({"--json"},
                       {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}, {"VELMOR_INSTRUMENTS_DIR", dir.path()}});
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track",
                               R"({"tabTrackId":1,"midiChannel":9,"tempoMapRevision":0,"routingRevision":0})")),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  const Json loaded = Json::parse(
      engine.request(req("b", "channel.load_instrument", R"({"channelId":2,"instrument":"kit.sf2#drums"})")));
  ASSERT_EQ(loaded["ok"], true) << loaded.dump();
  ASSERT_EQ(loaded["payload"]["drums"], true);
  ASSERT_EQ(publishSchedule(engine.shmRoot(), 2, notes), "");
  bool received = false;
  for (int i = 0; i < 6000 && !received; ++i) {
    const Json status = Json::parse(engine.request(req("m", "midi.schedule.channel_status")));
    received = status["payload"].value("receivedChunkCount", 0) == 1;
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(received);
  int driver = -1;
  const Json info = Json::parse(engine.request(req("d", "engine.get_drivers_info")));
  for (const Json& d : info["payload"]["drivers"]) {
    if (d["name"] == "Sim Kit") driver = d["index"];
  }
  ASSERT_GE(driver, 0);
  ASSERT_NE(engine
                .request(req("c", "engine.apply_driver_config",
                             R"({"driverIndex":)" + std::to_string(driver) + R"(,"bufferSize":128})"))
                .find(R"("ok":true)"),
            std::string::npos);
  ASSERT_NE(engine.request(req("p", "transport.play")).find(R"("ok":true)"), std::string::npos);
  ASSERT_NE(engine.request(req("o", "engine.open")).find(R"("ok":true)"), std::string::npos);
  ASSERT_NE(engine.request(req("g", "engine.start")).find(R"("ok":true)"), std::string::npos);
  ASSERT_TRUE(waitForRecordedFrames(dir.file("kit.wav"), static_cast<std::size_t>(buffers) * kBuffer));
  engine.request(req("t", "engine.stop"));
  engine.request(req("u", "engine.close"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);

  VELMOR::ASIO::WavData wav;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("kit.wav"), wav, error)) << error;
  ASSERT_EQ(wav.channels, 2u);
  // Each hit's energy (left^2 + right^2) from a little before its sample on, against the
  // format's energy of the held note; the others relative to the first kick at velocity 127.
  std::vector<double> measuredDb, expectedDb;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const std::size_t onset = static_cast<std::size_t>(kHitTicks * (i + 1)) * 25;
    const std::size_t from = onset - 2 * kBuffer;
    const std::size_t to = onset + kWindow;
    ASSERT_LE(to, wav.frames());
    double e = 0.0;
    for (std::size_t f = from; f < to; ++f) {
      for (std::size_t c = 0; c < 2; ++c) {
        const double x = wav.samples[f * 2 + c];
        e += x * x;
      }
    }
    const std::vector<ReferenceZone> zones = reference.zones(128, 0, hits[i].key, hits[i].velocity);
    ASSERT_FALSE(zones.empty()) << "key " << hits[i].key;
    measuredDb.push_back(10.0 * std::log10(std::max(e, 1e-30)));
    expectedDb.push_back(10.0 *
                         std::log10(reference.heldNoteEnergy(zones, hits[i].key, hits[i].velocity, kWindow, kRate)));
  }
  // The first kick itself: the format's level with the volume's 40 x log10(90 / 127) dB, the
  // mixer passing the channel at unity.
  EXPECT_NEAR(measuredDb[0], expectedDb[0] + 40.0 * std::log10(90.0 / 127.0), 1.5);
  for (std::size_t i = 1; i < hits.size(); ++i) {
    EXPECT_NEAR(measuredDb[i] - measuredDb[0], expectedDb[i] - expectedDb[0], 1.5)
        << "hit " << i << ": key " << hits[i].key << " velocity " << hits[i].velocity;
  }
}
