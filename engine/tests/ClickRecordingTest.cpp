// The whole engine process driving a simulated driver: the metronome's count-in
// must land in the driver's recording at exact sample positions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "EngineProcess.h"
#include "Recording.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;

namespace {

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json reply =
      Json::parse(engine.request(R"({"type":"request","id":"t","cmd":")" + cmd + R"(","payload":)" + payload + "}"));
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
