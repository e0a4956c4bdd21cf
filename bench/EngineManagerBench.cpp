// The desktop side of an engine request: engine.status through the engine
// manager (start check, request line, reply matching, IPC log) to the real engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "TempDir.h"
#include "engine/EngineManager.h"
#include "logs/DesktopLog.h"

static void BM_EngineManagerStatusRoundTrip(benchmark::State& state) {
  static VELMOR::TEST::TempDir logs;
  velmor::init_log_dir(logs.path());
  velmor::EngineManagerOptions options;
  options.program = (std::filesystem::path(VELMOR_ENGINE_BINARY).parent_path() / "velmor").string();
  velmor::EngineManager manager(options);
  const nlohmann::json empty = nlohmann::json::object();
  if (!manager.request("engine.status", "control", empty).ok()) {  // starts the engine
    state.SkipWithError("engine did not start");
    return;
  }
  std::vector<double> micros;
  micros.reserve(10000);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto reply = manager.request("engine.status", "control", empty);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reply);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_EngineManagerStatusRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);
