// One task handed to the control thread and its result handed back.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "audio/ControlExecutor.h"
#include "TempDir.h"

static void BM_ControlSubmit(benchmark::State& state) {
  VELMOR::TEST::TempDir logs;
  ::setenv("VELMOR_LOG_DIR", logs.path().c_str(), 1);
  AUDIO_PROCESSING::ControlExecutor executor;
  executor.start();
  for (auto _ : state) {
    auto result = executor.submit([] { return IPC::makeOkResult("{}"); });
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ControlSubmit)->Unit(benchmark::kMicrosecond);
