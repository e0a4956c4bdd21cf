// How the engine ends while it plays into a recording simulated driver: the
// desktop closing its end of the replies, each stop signal a parent or a
// terminal sends, and a kill. Every ending must leave a WAV that reads whole
// and holds the frames played, in order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "EngineProcess.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 64;

std::string requestLine(const std::string& id, const std::string& cmd, const std::string& payload = "{}") {
  return R"({"type":"request","id":")" + id + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json reply = Json::parse(engine.request(requestLine("t", cmd, payload)));
  EXPECT_TRUE(reply["ok"]) << cmd << ": " << reply.dump();
  return reply["payload"];
}

// Frames where the left channel turns from silence to sound: the metronome's clicks.
std::vector<std::size_t> onsets(const VELMOR::ASIO::WavData& wav) {
  std::vector<std::size_t> found;
  for (std::size_t f = 0; f < wav.frames(); ++f) {
    const bool sound = wav.samples[f * 2] != 0.0f;
    if (sound && (f == 0 || wav.samples[(f - 1) * 2] == 0.0f)) found.push_back(f);
  }
  return found;
}

// The frames a recording's header counts so far (the recorder writes a 44-byte header of 32-bit
// samples and keeps its data size up to date), or 0 while there is none.
std::int64_t recordedFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[44] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
  const int channels = h[22] | h[23] << 8;
  const std::uint32_t data = h[40] | h[41] << 8 | h[42] << 16 | static_cast<std::uint32_t>(h[43]) << 24;
  return channels > 0 ? data / (static_cast<std::uint32_t>(channels) * 4) : 0;
}

// The log's events in order; with `commandIds`, the ids of the completed commands too.
std::vector<std::string> events(const std::string& log, std::vector<std::string>* commandIds = nullptr) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const Json record = Json::parse(line);
    std::string event = record["event"];
    if (event == "engine.stop_signal") event += " " + record["payload"]["signal"].get<std::string>();
    if (event == "command.completed" && commandIds != nullptr) commandIds->push_back(record["payload"]["id"]);
    out.push_back(event);
  }
  return out;
}

std::ptrdiff_t indexOf(const std::vector<std::string>& list, const std::string& item) {
  const auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : it - list.begin();
}

}  // namespace

TEST(EngineEnd, EveryEndingLeavesTheRecordingWhole) {
  struct Case {
    const char* name;
    int signal;  // 0: the replies' reader closes, requests follow, then the end of input
    int exitCode;
  };
  const Case cases[] = {
      {"closed output", 0, 0},
      {"SIGTERM", SIGTERM, 0},
      {"SIGINT", SIGINT, 0},
      {"SIGHUP", SIGHUP, 0},
      {"SIGKILL", SIGKILL, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::ofstream(dir.file("sim.json")) << R"({"name":"Sim End","inputs":2,"outputs":2,
        "buffer":{"min":64,"max":2048,"preferred":64,"granularity":-1},"sampleRates":[48000],
        "sampleType":"Float32","record":"out.wav"})";
    EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}});
    int index = -1;
    const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
    for (const auto& d : drivers) {
      if (d["name"] == "Sim End") index = d["index"];
    }
    ASSERT_GE(index, 0);
    call(engine, "engine.apply_driver_config",
         R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":)" + std::to_string(kBlock) + "}");
    call(engine, "engine.open");
    call(engine, "metronome.configure", R"({"enabled":true})");
    call(engine, "transport.play");
    call(engine, "engine.start");
    // Past the second beat; a loaded machine's clock may fall behind the wall clock.
    auto asked = std::chrono::steady_clock::now();
    std::int64_t played = 0;
    for (int i = 0; i < 2400 && played <= 26000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      asked = std::chrono::steady_clock::now();
      played = call(engine, "transport.status")["state"]["samplePosition"];
    }
    ASSERT_GT(played, 26000);
    // The recording soon holds what was played (its header's data size is watched: the whole file,
    // growing all the while, is read once), and it reads as a WAV while it grows.
    for (int i = 0; i < 24000 && recordedFrames(dir.file("out.wav")) < played; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    VELMOR::ASIO::WavData live;
    std::string error;
    ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), live, error)) << error;
    ASSERT_GE(static_cast<std::int64_t>(live.frames()), played);
    const std::vector<std::string> after = {"after-1", "after-2", "after-3"};
    if (c.signal == 0) {
      engine.closeOutput();
      for (const auto& id : after) ASSERT_TRUE(engine.send(requestLine(id, "transport.status") + "\n"));
      engine.closeInput();
    } else {
      ASSERT_EQ(::kill(engine.pid(), c.signal), 0);
    }
    ASSERT_EQ(engine.wait(), c.exitCode);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();

    VELMOR::ASIO::WavData wav;
    ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
    ASSERT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, kRate);
    // Whole blocks, every one played up to the status, and none the clock could not have played.
    EXPECT_EQ(wav.frames() % kBlock, 0u) << wav.frames();
    EXPECT_GE(static_cast<std::int64_t>(wav.frames()), played);
    EXPECT_LE(static_cast<double>(wav.frames()), static_cast<double>(played) + seconds * kRate + 4 * kBlock);
    const auto clicks = onsets(wav);
    ASSERT_GE(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], 0u);
    EXPECT_EQ(clicks[1], 24000u);

    std::vector<std::string> completed;
    const auto log = events(engine.engineLog(), &completed);
    const auto closed = indexOf(log, "asio.close.done");
    if (c.signal == SIGKILL) {
      EXPECT_EQ(closed, -1);
      continue;
    }
    // The orderly shutdown ran: the stream was closed after the loop ended.
    EXPECT_GE(closed, 0);
    if (c.signal == 0) {
      ASSERT_GE(completed.size(), after.size());
      EXPECT_EQ(std::vector<std::string>(completed.end() - 3, completed.end()), after);
    } else {
      const auto stop = indexOf(log, std::string("engine.stop_signal ") + c.name);
      EXPECT_GE(stop, 0);
      EXPECT_LT(stop, closed);
    }
  }
}
