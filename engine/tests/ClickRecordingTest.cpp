// The whole engine process driving a simulated driver: the metronome's count-in, and
// a SoundFont note beside the clicks, must land in the driver's recording at exact
// sample positions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <thread>

#include "EngineProcess.h"
#include "Recording.h"
#include "SchedulePublisher.h"
#include "SoundFontTestBank.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;

namespace {

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const std::string heavy = cmd == "channel.load_instrument" ? R"("class":"heavy",)" : "";
  const Json reply = Json::parse(engine.request(R"({)" + heavy + R"("type":"request","id":"t","cmd":")" + cmd +
                                                R"(","payload":)" + payload + "}"));
  EXPECT_TRUE(reply["ok"]) << cmd << ": " << reply.dump();
  return reply["payload"];
}

struct Click {
  std::size_t start;
  int positiveRun;  // samples above zero from the onset: shorter for the higher, accented click
};

}  // namespace

TEST(ClickRecording, CountInThroughTheSimulatedDriver) {
  TempDir dir;
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Click","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":64,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"fast","maxBuffers":3000,"record":"out.wav"})";
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}});
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  int index = -1;
  for (const auto& d : drivers) {
    if (d["name"] == "Sim Click") index = d["index"];
  }
  ASSERT_GE(index, 0);
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":64})");
  EXPECT_EQ(call(engine, "engine.open")["framesPerBuffer"], 64);
  call(engine, "metronome.configure", R"({"enabled":true,"countInBars":1})");
  call(engine, "transport.play");
  call(engine, "engine.start");
  // The fast clock runs its 3000 buffers (4 s of audio) as fast as the engine takes them.
  EXPECT_TRUE(VELMOR::TEST::waitForRecordedFrames(dir.file("out.wav"), 3000 * 64))
      << VELMOR::TEST::recordedFrames(dir.file("out.wav")) << " frames recorded";
  call(engine, "engine.stop");
  call(engine, "engine.close");

  VELMOR::ASIO::WavData wav;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
  ASSERT_EQ(wav.channels, 2);
  ASSERT_GE(wav.frames(), 192000u);
  std::vector<Click> found;
  for (std::size_t f = 0; f < wav.frames(); ++f) {
    const float x = wav.samples[f * 2];
    if (x != 0.0f && (f == 0 || wav.samples[(f - 1) * 2] == 0.0f)) {
      int run = 0;
      while (f + run < wav.frames() && wav.samples[(f + run) * 2] > 0.0f) ++run;
      found.push_back({f, run});
    }
  }
  ASSERT_GE(found.size(), 8u);
  // Four count-in clicks 24,000 samples apart, the accent first, then the beats.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(found[i].start, 24000 * i) << i;
  EXPECT_LT(found[0].positiveRun, found[1].positiveRun);
  EXPECT_EQ(found[1].positiveRun, found[2].positiveRun);
}

// 2048-frame blocks (43 ms at 48 kHz): the clicks of beats 2 and 3 and a note between them
// all fall inside blocks, and each must begin at its own frame, not at its block's start.
TEST(ClickRecording, ClicksAndASoundFontNoteLandAtTheirFramesIn2048FrameBlocks) {
  TempDir dir;
  {
    // A looped sine read from its crest, so the note's first frame is loud.
    VELMOR::TEST::TestBank b;
    const int sine = b.addSine(441.0, 44100, 69, 44100);
    b.instruments.push_back(
        {"crest", {{VELMOR::TEST::amount(54, 1), VELMOR::TEST::amount(0, 25), VELMOR::TEST::sampleId(sine)}}});
    b.presets.push_back({"Crest", 0, 0, {{VELMOR::TEST::instrument(0)}}});
    const std::vector<std::uint8_t> bytes = b.bytes();
    std::ofstream(dir.file("crest.sf2"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Long","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":2048,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"fast","maxBuffers":40,"record":"out.wav"})";
  EngineProcess engine({"--json"},
                       {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}, {"VELMOR_INSTRUMENTS_DIR", dir.path()}});
  int index = -1;
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  for (const auto& d : drivers) {
    if (d["name"] == "Sim Long") index = d["index"];
  }
  ASSERT_GE(index, 0);
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":2048})");
  const Json track = call(engine, "channel.add_midi_tab_track",
                          R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})");
  const std::uint32_t channelId = track["channelId"];
  call(engine, "channel.load_instrument",
       R"({"channelId":)" + std::to_string(channelId) + R"(,"instrument":"crest.sf2"})");
  // Tick 1,500 is sample 37,500: 636 frames into the block that starts at 36,864.
  ASSERT_EQ(VELMOR::TEST::publishSchedule(engine.shmRoot(), channelId, {{1500, 0x90, 69, 100}, {1600, 0x80, 69, 0}}),
            "");
  bool received = false;
  for (int i = 0; i < 6000 && !received; ++i) {
    received = call(engine, "midi.schedule.channel_status").value("receivedChunkCount", 0) == 1;
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(received);
  EXPECT_EQ(call(engine, "engine.open")["framesPerBuffer"], 2048);
  call(engine, "metronome.configure", R"({"enabled":true})");
  call(engine, "transport.play");
  call(engine, "engine.start");
  EXPECT_TRUE(VELMOR::TEST::waitForRecordedFrames(dir.file("out.wav"), 40 * 2048))
      << VELMOR::TEST::recordedFrames(dir.file("out.wav")) << " frames recorded";
  call(engine, "engine.stop");
  call(engine, "engine.close");

  VELMOR::ASIO::WavData wav;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
  ASSERT_EQ(wav.channels, 2);
  ASSERT_GE(wav.frames(), 40u * 2048u);
  const auto left = [&](std::size_t frame) { return wav.samples[frame * 2]; };
  struct Onset {
    const char* what;
    std::size_t frame;
  };
  const Onset onsets[] = {
      {"click of beat 2", 24000}, {"note", 37500}, {"click of beat 3", 48000}, {"click of beat 4", 72000}};
  for (const Onset& o : onsets) {
    float before = 0.0f;
    for (std::size_t f = o.frame - 500; f < o.frame; ++f) before = std::max(before, std::fabs(left(f)));
    EXPECT_EQ(before, 0.0f) << o.what << ": silent before frame " << o.frame;
    EXPECT_GT(std::fabs(left(o.frame)), 0.05f) << o.what << ": sounds from frame " << o.frame;
  }
}
