// One 64-frame stereo audio block: 32 channels, each with a trivial processor,
// mixed with gain, pan and headroom, plus the metronome while playing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "PlaybackFixture.h"

namespace {

using namespace AUDIO_PROCESSING;

class SineLikeProcessor : public PluginProcessorIface {
 public:
  SineLikeProcessor() {
    for (std::size_t i = 0; i < table_.size(); ++i) table_[i] = static_cast<float>(i % 64) / 64.0f - 0.5f;
  }
  void process(const AudioBufferView& buffer) override {
    const auto frames = static_cast<std::size_t>(buffer.frameCount());
    for (std::int32_t c = 0; c < buffer.channelCount(); ++c) {
      std::memcpy(buffer.channel(c), table_.data(), sizeof(float) * std::min(frames, table_.size()));
    }
  }
  void processEvents(const MidiEventView&) override {}
  void setTempo(double) override {}
  bool prepare(double, std::int32_t, std::int32_t, std::int32_t) override { return true; }
  void reset() override {}
  bool isLoaded() const override { return true; }

 private:
  std::array<float, 64> table_{};
};

void BM_ProcessBlock32Channels(benchmark::State& state) {
  VELMOR::TEST::OfflineEngine engine;  // the audio side wired as the runtime wires it
  MetronomeConfig config;
  config.enabled = true;
  engine.metronome.configure(config);

  std::vector<float> l(64), r(64), il(64, 0.0f), ir(64, 0.0f);
  float* out[2] = {l.data(), r.data()};
  float* in[2] = {il.data(), ir.data()};
  const AudioBufferView inputs(in, 2, 64);
  const AudioBufferView outputs(out, 2, 64);
  ProcessingClient& client = engine.client;
  for (int n = 0; n < 32; ++n) {
    engine.addTabTrack(new SineLikeProcessor);
    client.process(inputs, outputs);
  }
  engine.transport.pushCommand(TransportCommand::play(0));
  for (int i = 0; i < 100; ++i) client.process(inputs, outputs);  // ramps settle

  for (auto _ : state) {
    client.process(inputs, outputs);
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProcessBlock32Channels)->Unit(benchmark::kMicrosecond);

}  // namespace
