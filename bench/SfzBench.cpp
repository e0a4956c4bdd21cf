// One stereo block of the SFZ player with N voices sounding: looped mono and
// stereo sine samples played at detuned pitches, so every voice interpolates.
#include <benchmark/benchmark.h>

#include <vector>

#include "SfzFixture.h"
#include "TempDir.h"
#include "sfz/SfzPlayer.h"

namespace {

void BM_SfzRenderBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  VELMOR::TEST::TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("m.wav"), VELMOR::TEST::SineWav{441.0, 1.0, 44100, 1, 0.5, 100, 44000});
  VELMOR::TEST::writeSineWav(dir.file("s.wav"), VELMOR::TEST::SineWav{441.0, 1.0, 44100, 2, 0.5, 100, 44000});
  VELMOR::TEST::writeTextFile(dir.file("i.sfz"),
                              "<global> ampeg_attack=0.01 ampeg_release=0.2 volume=-24\n"
                              "<region> sample=m.wav lokey=0 hikey=63\n"
                              "<region> sample=s.wav lokey=64 hikey=127 pan=30\n");
  VELMOR::SFZ::SfzPlayer player;
  player.setSampleRate(48000.0f);
  player.setSamplesPerBlock(frames);
  if (!player.loadSfzFile(dir.file("i.sfz"))) {
    state.SkipWithError(player.lastError().c_str());
    return;
  }
  std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
  for (int v = 0; v < voices; ++v) player.noteOn(0, v % 128, 100);
  player.renderBlock(l.data(), r.data(), frames);
  if (player.activeVoices() != voices) state.SkipWithError("not every voice sounds");

  for (auto _ : state) {
    player.renderBlock(l.data(), r.data(), frames);
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  // Share of one core that real-time rendering at 48 kHz needs.
  state.counters["core"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / 48000.0,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SfzRenderBlock)->ArgsProduct({{1, 16, 64, 256}, {64, 512}});

}  // namespace
