// The host's own share of a hosted plug-in's block: a plug-in that does nothing,
// stereo, so what is measured is the copy in, the bus records, the parameter
// and event lists, the process context and the copy out. Targets: under 2 µs a
// block at 64 and 256 frames, and under 10 µs to turn 512 notes into events.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "BundleJournal.h"
#include "plugins/Vst3Processor.h"
#include "TempDir.h"

namespace {

using namespace AUDIO_PROCESSING;

// The host log lines of the loads go to a private folder, not the user's logs.
void privateLogFolder() {
  static std::unique_ptr<VELMOR::TEST::TempDir> dir;
  if (dir || std::getenv("VELMOR_LOG_DIR") != nullptr) return;
  dir = std::make_unique<VELMOR::TEST::TempDir>();
  ::setenv("VELMOR_LOG_DIR", dir->path().c_str(), 1);
}

std::unique_ptr<Vst3Processor> idlePlugin(std::int32_t frames) {
  privateLogFolder();
  auto p = std::make_unique<Vst3Processor>();
  if (!p->prepare(48000.0, frames, 2, 2) || !p->load(VELMOR::TEST::hostedBundlePath("GainIdle"), {})) return nullptr;
  return p;
}

void BM_HostedPluginProcess(benchmark::State& state) {
  const auto frames = static_cast<std::int32_t>(state.range(0));
  auto plugin = idlePlugin(frames);
  if (!plugin) {
    state.SkipWithError("the idle test bundle did not load");
    return;
  }
  Vst3PluginInstance& instance = plugin->instance();
  VELMOR::TEST::TestBlock block(2, frames, 0.25f);
  const AudioBufferView view = block.view();
  for (auto _ : state) {
    benchmark::DoNotOptimize(instance.process(view));
    benchmark::ClobberMemory();
  }
  plugin->unload();
}
BENCHMARK(BM_HostedPluginProcess)->Arg(64)->Arg(256);

void BM_HostedPluginProcessEvents512(benchmark::State& state) {
  auto plugin = idlePlugin(256);
  if (!plugin) {
    state.SkipWithError("the idle test bundle did not load");
    return;
  }
  Vst3PluginInstance& instance = plugin->instance();
  std::vector<MidiScheduleEvent> events(512);
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].samplePosition = static_cast<std::int64_t>(i / 2);
    events[i].status = i % 2 == 0 ? 0x90 : 0x80;
    events[i].data1 = static_cast<std::uint8_t>(i % 128);
    events[i].data2 = i % 2 == 0 ? 100 : 0;
  }
  const MidiEventView view{events.data(), static_cast<std::uint32_t>(events.size()), 0};
  for (auto _ : state) {
    instance.processEvents(view);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
  plugin->unload();
}
BENCHMARK(BM_HostedPluginProcessEvents512);

}  // namespace
