// The device layer: one buffer switch of the ASIO backend, the system-audio
// driver's whole device callback beside it, and the simulated driver's
// real-time clock held against its deadlines.
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/devices/AsioBackend.h"
#include "TempDir.h"
#include "asio/JackDriver.h"
#include "asio/SimulatedDriver.h"
#include "asio/SystemAudioDriver.h"
#include "os/ChildProcess.h"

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

// What the simulated driver's clock thread calls per block at 256 frames, 2 in
// and 2 out of Float32LSB: the backend's buffer switch alone.
void BM_DriverCallback_256_Simulated(benchmark::State& state) {
  ThroughClient client;
  auto backend = openBackend(benchDriver(ASIO::kSampleFloat32LSB), &client, 256);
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
  state.SetItemsProcessed(state.iterations() * 256);
  backend->close();
}
BENCHMARK(BM_DriverCallback_256_Simulated);

// The system-audio driver's PortAudio callback at 256 frames, 2 in and 2 out:
// the block regrouping, interleaved float to half-buffers, the backend's buffer
// switch, and back. The device is ALSA's null device of a private configuration;
// its stream stays stopped and the benchmark makes the callbacks.
void BM_DriverCallback_256_SystemAudio(benchmark::State& state) {
  static VELMOR::TEST::TempDir alsaDir;
  std::ofstream(alsaDir.file("asound.conf"))
      << "pcm.!default { type asym playback.pcm { type null } capture.pcm { type null } }\n";
  ::setenv("ALSA_CONFIG_PATH", alsaDir.file("asound.conf").c_str(), 1);
  ::setenv("JACK_DEFAULT_SERVER", ("velmor-bench-none-" + std::to_string(::getpid())).c_str(), 1);
  logDir();
  ThroughClient client;
  ASIO::SystemAudioDriver* driver = nullptr;
  std::vector<ASIO::AsioDriverList::Entry> entries;
  entries.push_back({ASIO::kSystemAudioDriverName, [&driver] {
                       auto d = std::make_unique<ASIO::SystemAudioDriver>();
                       driver = d.get();
                       return d;
                     }});
  AsioBackend backend(std::make_unique<ASIO::AsioDriverList>(std::move(entries)));
  backend.initialize();
  StreamConfig request;
  request.asioDriverName = ASIO::kSystemAudioDriverName;
  request.sampleRate = 48000;
  request.framesPerBuffer = 256;
  if (!backend.open(request, &client) || driver == nullptr || driver->startWithoutDevice() != ASIO::kAseOk) {
    state.SkipWithError(("no ALSA null device: " + backend.lastError()).c_str());
    return;
  }
  std::vector<float> input(256 * 2, 0.25f);
  std::vector<float> output(256 * 2);
  for (auto _ : state) {
    driver->onDeviceData(input.data(), output.data(), 256);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
  state.counters["switches"] = static_cast<double>(driver->buffersSwitched());
  backend.close();
}
BENCHMARK(BM_DriverCallback_256_SystemAudio);

// The JACK driver's process callback at 256 frames, 2 in and 2 out, against a
// private dummy server: libjack offers no way to call it alone, so the figure is
// the server's DSP load over 2 s turned into time per 256-frame period.
void BM_DriverCallback_256_Jack(benchmark::State& state) {
  if (::access("/usr/bin/jackd", X_OK) != 0) {
    state.SkipWithError("jackd is not installed (Debian package jackd2)");
    return;
  }
  logDir();
  const std::string server = "velmor-bench-" + std::to_string(::getpid());
  VELMOR::OS::ChildProcess jackd;
  VELMOR::OS::ChildProcess::Options options;
  options.argv = {
      "/usr/bin/jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256", "-C", "2", "-P", "2"};
  if (!jackd.start(options)) {
    state.SkipWithError("jackd did not start");
    return;
  }
  jack_set_error_function([](const char*) {});
  jack_client_t* probe = nullptr;
  for (int i = 0; i < 100 && probe == nullptr; ++i) {
    jack_status_t status{};
    probe = jack_client_open("velmor-bench-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, server.c_str());
    if (probe == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (probe == nullptr) {
    state.SkipWithError("the JACK dummy server did not come up");
    return;
  }
  ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  ThroughClient client;
  AsioBackend backend;
  backend.initialize();
  StreamConfig request;
  request.asioDriverName = ASIO::kJackDriverName;
  request.framesPerBuffer = 256;
  double load = 0.0;
  for (auto _ : state) {
    if (!backend.open(request, &client) || !backend.start()) {
      state.SkipWithError("the JACK driver did not open");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    load = static_cast<double>(jack_cpu_load(probe));
    backend.close();
  }
  jack_client_close(probe);
  jackd.terminate(std::chrono::milliseconds(2000));
  state.counters["dsp_load_pct"] = load;
  state.counters["callback_us"] = load / 100.0 * 256.0 / 48000.0 * 1e6;
}
BENCHMARK(BM_DriverCallback_256_Jack)->Iterations(1)->Unit(benchmark::kMillisecond);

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
