// The request round trip of engine.status through the real engine's pipes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "EngineProcess.h"

static void roundTrip(benchmark::State& state, const std::string& request) {
  VELMOR::TEST::EngineProcess engine;
  engine.request(request);  // warm up: the log file is opened by the first record
  std::vector<double> micros;
  micros.reserve(10000);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string reply = engine.request(request);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reply);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// engine.status runs its body on the control thread.
static void BM_EngineStatusRoundTrip(benchmark::State& state) {
  roundTrip(state, R"({"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"})");
}
BENCHMARK(BM_EngineStatusRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// plugin.load.status answers on the request thread: the pipe and the log alone.
static void BM_RequestThreadRoundTrip(benchmark::State& state) {
  roundTrip(state, R"({"class":"control","cmd":"plugin.load.status","id":"engine-1","payload":{"jobId":1},"type":"request"})");
}
BENCHMARK(BM_RequestThreadRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
