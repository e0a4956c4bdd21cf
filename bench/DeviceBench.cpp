// The device layer: one buffer switch of the ASIO backend, and the simulated
// driver's real-time clock held against its deadlines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Audio/Devices/AsioBackend.h"
#include "TempDir.h"
#include "asio/SimulatedDriver.h"

namespace {

using namespace AUDIO_PROCESSING;
namespace ASIO = VELMOR::ASIO;

// Passes the inputs through to the outputs, as a live input with no effects does.
class ThroughClient final : public StreamClientIface {
 public:
  void process(const AudioBufferView& inputs, const AudioBufferView& outputs) override {
    for (std::int32_t c = 0; c < outputs.channelCount() && c < inputs.channelCount(); ++c) {
      const float* in = inputs.channel(c);
      float* out = outputs.channel(c);
      for (std::int32_t i = 0; i < outputs.frameCount(); ++i) out[i] += in[i];
    }
  }
};

const VELMOR::TEST::TempDir& logDir() {
  static VELMOR::TEST::TempDir dir;
  ::setenv("VELMOR_LOG_DIR", dir.path().c_str(), 1);
  return dir;
}

std::unique_ptr<AsioBackend> openBackend(ASIO::SimulatedDriverConfig config, StreamClientIface* client,
                                         std::int32_t frames) {
  logDir();
  std::vector<ASIO::AsioDriverList::Entry> entries;
  entries.push_back({config.name, [config] { return std::make_unique<ASIO::SimulatedDriver>(config); }});
  auto backend = std::make_unique<AsioBackend>(std::make_unique<ASIO::AsioDriverList>(std::move(entries)));
  backend->initialize();
  StreamConfig request;
  request.asioDriverName = config.name;
  request.framesPerBuffer = frames;
  if (!backend->open(request, client)) return nullptr;
  return backend;
}

ASIO::SimulatedDriverConfig benchDriver(std::int32_t sampleType) {
  ASIO::SimulatedDriverConfig c;
  c.name = "Bench";
  c.inputs.resize(2);
  c.outputs.resize(2);
  c.minBuffer = 16;
  c.sampleRates = {48000.0};
  c.sampleType = sampleType;
  return c;
}

// One half-buffer: 2 inputs to float, the client, 2 outputs back to the driver's type.
void BM_AsioBufferSwitch_2in2out_64(benchmark::State& state) {
  ThroughClient client;
  auto backend = openBackend(benchDriver(static_cast<std::int32_t>(state.range(0))), &client, 64);
  if (!backend) {
    state.SkipWithError("open failed");
    return;
  }
  std::int32_t half = 0;
  for (auto _ : state) {
    backend->processBlock(half);
    half ^= 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64);
  state.SetLabel(state.range(0) == ASIO::kSampleInt32LSB ? "Int32LSB" : "Float32LSB");
  backend->close();
}
BENCHMARK(BM_AsioBufferSwitch_2in2out_64)->Arg(ASIO::kSampleInt32LSB)->Arg(ASIO::kSampleFloat32LSB);

// 60 s of the real-time clock at 48000 Hz and 64 frames (1.33 ms per block).
void BM_SimulatedDriverDeadlines_60s(benchmark::State& state) {
  ThroughClient client;
  for (auto _ : state) {
    ASIO::SimulatedDriverConfig config = benchDriver(ASIO::kSampleInt32LSB);
    config.realTime = true;
    auto backend = openBackend(config, &client, 64);
    if (!backend) {
      state.SkipWithError("open failed");
      return;
    }
    ASIO::resetSimulatedDriverStats();
    backend->start();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    backend->close();
  }
  const ASIO::SimulatedDriverStats stats = ASIO::simulatedDriverStats();
  state.counters["buffers"] = static_cast<double>(stats.buffers);
  state.counters["deadline_misses"] = static_cast<double>(stats.deadlineMisses);
  state.counters["max_late_us"] = static_cast<double>(stats.maxLatenessNs) / 1000.0;
}
BENCHMARK(BM_SimulatedDriverDeadlines_60s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
