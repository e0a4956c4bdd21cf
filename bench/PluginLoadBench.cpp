// Plug-in loads through the real engine process. Targets: a load job of the gain
// effect from plugin.load.begin to its result under 200 ms, and a
// plugin.load.status answer under 10 ms while a load sits in its module step.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "EngineProcess.h"
#include "TempDir.h"

namespace {

std::string bundle(const std::string& name) { return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3"; }

std::string req(int id, const std::string& cmd, const std::string& payload) {
  return R"({"type":"request","id":")" + std::to_string(id) + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

std::string jobIdOf(const std::string& reply) {
  const auto at = reply.find("\"jobId\":");
  if (at == std::string::npos) return "0";
  const auto start = at + 8;
  return reply.substr(start, reply.find_first_not_of("0123456789", start) - start);
}

void BM_PluginLoadJobGainEffect(benchmark::State& state) {
  VELMOR::TEST::EngineProcess engine;
  const std::string begin = R"({"path":")" + bundle("Gain") + R"("})";
  int id = 0;
  for (auto _ : state) {
    const std::string job = jobIdOf(engine.request(req(++id, "plugin.load.begin", begin)));
    const std::string poll = R"({"jobId":)" + job + "}";
    while (engine.request(req(++id, "plugin.load.status", poll)).find(R"("state":"succeeded")") == std::string::npos) {
      if (id > 1000000) break;
    }
    const std::string result = engine.request(req(++id, "plugin.load.result", poll));
    if (result.find(R"("ok":true)") == std::string::npos) {
      state.SkipWithError("the gain effect did not load");
      break;
    }
  }
}
// Every load adds an attach to the channel ring, which no stream drains here.
BENCHMARK(BM_PluginLoadJobGainEffect)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_PluginLoadStatusDuringModuleLoad(benchmark::State& state) {
  VELMOR::TEST::TempDir dir;
  const std::string latch = dir.file("open");
  VELMOR::TEST::EngineProcess engine({"--json"}, {{"VELMOR_TEST_ENTRY_LATCH", latch}});
  int id = 0;
  const std::string job =
      jobIdOf(engine.request(req(++id, "plugin.load.begin", R"({"path":")" + bundle("GainLatchedEntry") + R"("})")));
  const std::string poll = R"({"jobId":)" + job + "}";
  while (engine.request(req(++id, "plugin.load.status", poll)).find(R"("state":"running")") == std::string::npos) {
    if (id > 100000) break;
  }
  for (auto _ : state) benchmark::DoNotOptimize(engine.request(req(++id, "plugin.load.status", poll)));
  std::ofstream(latch) << "go";
}
BENCHMARK(BM_PluginLoadStatusDuringModuleLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
