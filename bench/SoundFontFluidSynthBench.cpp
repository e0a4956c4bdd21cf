// Our SoundFont synthesizer against FluidSynth (Debian's libfluidsynth) on one workload:
// the engine's embedded General MIDI bank (FluidSynth reads the same bytes from memory),
// program 48 (strings: looped and sustained), 256 sounding voices at 48 kHz, velocity
// 0.8 (MIDI 101), one 64-frame stereo block per measurement. FluidSynth uses its 4-point
// interpolation, like ours, with reverb and chorus off and one core.
//
// Every iteration renders one block with each synthesizer, so both are measured under the
// same load. "velmorUs" and "fluidUs" are the mean block times, "ratio" ours over
// FluidSynth's, printed beside its "target" (0.5) and "limit" (1.0: never slower).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/instruments/EmbeddedBank.h"
#include "audio/instruments/soundfont/SoundFontSynth.h"

namespace {

using namespace AUDIO_PROCESSING;

constexpr int kFrames = 64;
constexpr int kRate = 48000;
constexpr int kProgram = 48;
constexpr float kVelocity = 0.8f;  // our note-on velocity; MIDI 101 for both
constexpr int kMidiVelocity = static_cast<int>(kVelocity * 127.0f);
constexpr int kFirstKey = 36;
constexpr int kKeys = 48;
constexpr char kBankName[] = "velmor-embedded-gm.sf2";

// Note n of the workload: one (channel, key) per note, so that no synthesizer releases an
// earlier note of the same key. Channel 9 is skipped: FluidSynth keeps it for drums.
int noteChannel(int n) {
  const int c = n / kKeys;
  return c < 9 ? c : c + 1;
}
int noteKey(int n) { return kFirstKey + n % kKeys; }

// FluidSynth reads the embedded bank through these, so both synthesizers play the same bytes.
struct MemoryFile {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t position;
};
void* openBank(const char* name) {
  if (std::strcmp(name, kBankName) != 0) return nullptr;
  const EmbeddedBank bank = loadEmbeddedBank();
  return bank.size == 0 ? nullptr : new MemoryFile{bank.bytes, bank.size, 0};
}
int readBank(void* buffer, fluid_long_long_t count, void* handle) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (count < 0 || static_cast<std::size_t>(count) > f->size - f->position) return FLUID_FAILED;
  std::memcpy(buffer, f->bytes + f->position, static_cast<std::size_t>(count));
  f->position += static_cast<std::size_t>(count);
  return FLUID_OK;
}
int seekBank(void* handle, fluid_long_long_t offset, int origin) {
  auto* f = static_cast<MemoryFile*>(handle);
  const long long base = origin == SEEK_SET   ? 0
                         : origin == SEEK_CUR ? static_cast<long long>(f->position)
                                              : static_cast<long long>(f->size);
  const long long to = base + offset;
  if (to < 0 || to > static_cast<long long>(f->size)) return FLUID_FAILED;
  f->position = static_cast<std::size_t>(to);
  return FLUID_OK;
}
fluid_long_long_t tellBank(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<MemoryFile*>(handle)->position);
}
int closeBank(void* handle) {
  delete static_cast<MemoryFile*>(handle);
  return FLUID_OK;
}

struct Fluid {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  ~Fluid() {
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};

// FluidSynth with the workload's notes sounding; an error text when it cannot be set up.
std::string startFluid(Fluid& f, int voices) {
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  f.settings = new_fluid_settings();
  if (f.settings == nullptr) return "FluidSynth settings";
  fluid_settings_setnum(f.settings, "synth.sample-rate", kRate);
  fluid_settings_setint(f.settings, "synth.polyphony", voices);
  fluid_settings_setint(f.settings, "synth.reverb.active", 0);
  fluid_settings_setint(f.settings, "synth.chorus.active", 0);
  fluid_settings_setint(f.settings, "synth.cpu-cores", 1);
  f.synth = new_fluid_synth(f.settings);
  if (f.synth == nullptr) return "FluidSynth synthesizer";
  fluid_sfloader_t* loader = new_fluid_defsfloader(f.settings);
  if (loader == nullptr) return "FluidSynth loader";
  fluid_sfloader_set_callbacks(loader, openBank, readBank, seekBank, tellBank, closeBank);
  fluid_synth_add_sfloader(f.synth, loader);
  if (fluid_synth_sfload(f.synth, kBankName, 1) == FLUID_FAILED) return "FluidSynth could not load the bank";
  if (fluid_synth_set_interp_method(f.synth, -1, FLUID_INTERP_4THORDER) != FLUID_OK) return "FluidSynth interpolation";
  for (int c = 0; c < 16; ++c) {
    if (c != 9) fluid_synth_program_change(f.synth, c, kProgram);
  }
  for (int n = 0; fluid_synth_get_active_voice_count(f.synth) < voices && n < 4 * voices; ++n) {
    fluid_synth_noteon(f.synth, noteChannel(n), noteKey(n), kMidiVelocity);
  }
  return {};
}

std::unique_ptr<SoundFontSynth> startVelmor(int voices, std::string& error) {
  const EmbeddedBank bank = loadEmbeddedBank();
  MemoryBankStream stream(bank.bytes, bank.size);
  auto synth = SoundFontSynth::loadBank(stream, error);
  if (!synth) return nullptr;
  synth->setOutput(kRate, 0.0f);
  synth->setVoiceCount(voices);
  for (int c = 0; c < 16; ++c) synth->selectPresetNumber(c, kProgram, false);
  for (int n = 0; synth->activeVoiceCount() < voices && n < 4 * voices; ++n) {
    synth->channelNoteOn(noteChannel(n), noteKey(n), kVelocity);
  }
  return synth;
}

void BM_SoundFontAgainstFluidSynth(benchmark::State& state) {
  const auto voices = static_cast<int>(state.range(0));
  std::string error;
  auto velmor = startVelmor(voices, error);
  if (!velmor) {
    state.SkipWithError(error.c_str());
    return;
  }
  Fluid fluid;
  error = startFluid(fluid, voices);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<float> ours(2 * kFrames);
  std::vector<float> left(kFrames), right(kFrames);
  auto renderFluid = [&] { fluid_synth_write_float(fluid.synth, kFrames, left.data(), 0, 1, right.data(), 0, 1); };
  for (int i = 0; i < 100; ++i) {
    velmor->render(ours.data(), kFrames);
    renderFluid();
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration velmorTime{}, fluidTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    velmor->render(ours.data(), kFrames);
    benchmark::DoNotOptimize(ours.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    renderFluid();
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    velmorTime += t1 - t0;
    fluidTime += t2 - t1;
  }
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double velmorUs = std::chrono::duration<double, std::micro>(velmorTime).count() / iterations;
  const double fluidUs = std::chrono::duration<double, std::micro>(fluidTime).count() / iterations;
  state.counters["voices"] = velmor->activeVoiceCount();
  state.counters["fluidVoices"] = fluid_synth_get_active_voice_count(fluid.synth);
  state.counters["velmorUs"] = velmorUs;
  state.counters["fluidUs"] = fluidUs;
  state.counters["ratio"] = fluidUs > 0.0 ? velmorUs / fluidUs : 0.0;
  state.counters["target"] = 0.5;
  state.counters["limit"] = 1.0;
}
BENCHMARK(BM_SoundFontAgainstFluidSynth)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
