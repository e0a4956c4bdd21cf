// What the engine's limits cost, through the real engine process: refusing a 200 MB request
// line (time and the engine's peak memory), and the memory of one more tab track while every
// track plays the one General MIDI bank the engine decodes once.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "EngineProcess.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStatusRequest =
    R"({"class":"control","cmd":"engine.status","id":"status","payload":{},"type":"request"})";
constexpr const char* kAddTabTrack =
    R"({"class":"control","cmd":"channel.add_midi_tab_track","id":"add","payload":)"
    R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0},"type":"request"})";

// A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM"), or -1.
long procStatusKb(pid_t pid, const std::string& key) {
  std::istringstream in(VELMOR::TEST::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

bool ok(const std::string& reply) { return reply.find(R"("ok":true)") != std::string::npos; }

}  // namespace

// 200 MiB of payload on one line, written in pieces of 1 MiB as the engine takes them; the
// time runs from the first byte to the refusal. "growthMb" is the engine's peak resident size
// over its size before the first line (a line read whole cost about 1 GB).
static void BM_RefuseLongRequestLine(benchmark::State& state) {
  VELMOR::TEST::EngineProcess engine;
  if (!ok(engine.request(kStatusRequest))) {
    state.SkipWithError("the engine does not answer");
    return;
  }
  const long startKb = procStatusKb(engine.pid(), "VmRSS");
  const std::string head = R"({"class":"control","cmd":"engine.status","id":"huge","payload":{"x":")";
  const std::string tail = R"("},"type":"request"})";
  const std::string mebibyte(1 << 20, 'y');
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.send(head);
    for (int i = 0; i < 200; ++i) engine.send(mebibyte);
    engine.send(tail + "\n");
    const std::string reply = engine.readLine().value_or("");
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (reply.find("INVALID_REQUEST") == std::string::npos) {
      state.SkipWithError("the line was not refused");
      return;
    }
    if (!ok(engine.request(kStatusRequest))) {
      state.SkipWithError("the request after the line was not answered");
      return;
    }
  }
  const long peakKb = procStatusKb(engine.pid(), "VmHWM");
  state.counters["refuseSeconds"] = seconds / static_cast<double>(state.iterations());
  state.counters["targetSeconds"] = 2.0;
  state.counters["startRssMb"] = static_cast<double>(startKb) / 1024.0;
  state.counters["peakRssMb"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["growthMb"] = static_cast<double>(peakKb - startKb) / 1024.0;
  state.counters["targetGrowthMb"] = 150.0;
}
BENCHMARK(BM_RefuseLongRequestLine)->Iterations(3)->Unit(benchmark::kMillisecond);

// The engine's resident size before a tab track, after the first (which decodes the bank) and
// after 200 more, each with its built-in General MIDI instrument, while a simulated driver takes
// blocks as fast as the engine renders them. With a decoded copy of the bank per track a track
// cost about 2.8 MB.
static void BM_MemoryPerTabTrack(benchmark::State& state) {
  VELMOR::TEST::TempDir dir;
  const std::string driver = dir.file("endless.json");
  std::ofstream(driver) << R"({"name":"Sim Endless","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"fast"})";
  constexpr int kTracks = 200;
  double firstTrackKb = 0, perTrackKb = 0;
  for (auto _ : state) {
    VELMOR::TEST::EngineProcess engine({"--json"},
                                       {{"VELMOR_ASIO_DRIVERS", driver}, {"VELMOR_INSTRUMENTS_DIR", std::nullopt}});
    const std::string drivers =
        engine.request(R"({"class":"control","cmd":"engine.get_drivers_info","id":"d","payload":{},"type":"request"})");
    int index = -1;
    const nlohmann::json list = nlohmann::json::parse(drivers, nullptr, false);
    if (!list.is_discarded()) {
      for (const auto& d : list["payload"]["drivers"]) {
        if (d["name"] == "Sim Endless") index = d["index"];
      }
    }
    if (index < 0) {
      state.SkipWithError("the simulated driver is not listed");
      return;
    }
    if (!ok(engine.request(
            R"({"class":"control","cmd":"engine.apply_driver_config","id":"c","payload":{"driverIndex":)" +
            std::to_string(index) + R"(,"bufferSize":128},"type":"request"})")) ||
        !ok(engine.request(R"({"class":"control","cmd":"engine.open","id":"o","payload":{},"type":"request"})")) ||
        !ok(engine.request(R"({"class":"control","cmd":"engine.start","id":"g","payload":{},"type":"request"})"))) {
      state.SkipWithError("the simulated stream did not start");
      return;
    }
    const long beforeKb = procStatusKb(engine.pid(), "VmRSS");
    int added = 0;
    long afterFirstKb = 0;
    for (int attempt = 0; added <= kTracks && attempt < 100000; ++attempt) {
      if (!ok(engine.request(kAddTabTrack))) continue;  // the channel ring is full for a moment
      if (++added == 1) afterFirstKb = procStatusKb(engine.pid(), "VmRSS");
    }
    const long afterKb = procStatusKb(engine.pid(), "VmRSS");
    if (added <= kTracks) {
      state.SkipWithError("the tracks were not added");
      return;
    }
    firstTrackKb = static_cast<double>(afterFirstKb - beforeKb);
    perTrackKb = static_cast<double>(afterKb - afterFirstKb) / kTracks;
  }
  state.counters["firstTrackKb"] = firstTrackKb;
  state.counters["perTrackKb"] = perTrackKb;
  state.counters["targetPerTrackKb"] = 256.0;
}
BENCHMARK(BM_MemoryPerTabTrack)->Iterations(1)->Unit(benchmark::kMillisecond);
