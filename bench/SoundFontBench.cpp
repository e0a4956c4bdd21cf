// The SoundFont synthesizer on the General MIDI bank: one 64-frame block at 48 kHz
// with 32 and with 256 sounding voices. "coreShare" is the block's time over the
// 1.33 ms the block lasts (the goal for 256 voices: under 0.25).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audio/instruments/EmbeddedBank.h"
#include "audio/instruments/soundfont/SoundFontSynth.h"

namespace {

using namespace AUDIO_PROCESSING;

constexpr int kFrames = 64;
constexpr int kRate = 48000;

void BM_SoundFontBlock(benchmark::State& state) {
  const auto voices = static_cast<int>(state.range(0));
  const EmbeddedBank bank = loadEmbeddedBank();
  MemoryBankStream stream(bank.bytes, bank.size);
  std::string error;
  auto synth = SoundFontSynth::loadBank(stream, error);
  if (!synth) {
    state.SkipWithError(error.c_str());
    return;
  }
  synth->setOutput(kRate, 0.0f);
  synth->setVoiceCount(voices);
  synth->selectPresetNumber(0, 48, false);  // strings: looped and sustained
  for (int n = 0; synth->activeVoiceCount() < voices && n < 4 * voices; ++n) {
    synth->channelNoteOn(0, 36 + n % 48, 0.8f);
  }
  std::vector<float> buffer(2 * kFrames);
  for (int i = 0; i < 100; ++i) synth->render(buffer.data(), kFrames);
  for (auto _ : state) {
    synth->render(buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["voices"] = synth->activeVoiceCount();
  state.counters["coreShare"] =
      benchmark::Counter(static_cast<double>(kFrames) / kRate,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SoundFontBlock)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
