// The desktop side of an engine request: engine.status through the engine
// manager (start check, request line, reply matching, IPC log) to the real engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <vector>

#include "TempDir.h"
#include "engine/EngineManager.h"
#include "logs/DesktopLog.h"

namespace {

// The desktop's and the engine's logs go to a folder in memory when there is one:
// this measures the manager, not the disk journal that every append to a file on
// a busy disk may wait for.
std::string benchLogDir() {
  static const std::string dir = [] {
    std::string pattern = "/dev/shm/velmor-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
    static VELMOR::TEST::TempDir fallback;
    return fallback.path();
  }();
  return dir;
}

}  // namespace

static void BM_EngineManagerStatusRoundTrip(benchmark::State& state) {
  velmor::init_log_dir(benchLogDir());
  velmor::EngineManagerOptions options;
  options.program = (std::filesystem::path(VELMOR_ENGINE_BINARY).parent_path() / "velmor").string();
  std::vector<double> micros;
  micros.reserve(10000);
  {
    velmor::EngineManager manager(options);
    const nlohmann::json empty = nlohmann::json::object();
    if (!manager.request("engine.status", "control", empty).ok()) {  // starts the engine
      state.SkipWithError("engine did not start");
      return;
    }
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      auto reply = manager.request("engine.status", "control", empty);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(reply);
      micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  // The next IPC line would make the folder again; nothing follows the engine's end.
  std::error_code ec;
  if (benchLogDir().rfind("/dev/shm/", 0) == 0) std::filesystem::remove_all(benchLogDir(), ec);
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_EngineManagerStatusRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);
