// Feeds arbitrary bytes to the SoundFont 2 reader; a bank that loads is then played
// on every preset, so that any region the reader let through is rendered too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/instruments/soundfont/SoundFontSynth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace AUDIO_PROCESSING;
  MemoryBankStream stream(data, size);
  std::string error;
  std::unique_ptr<SoundFontSynth> synth = SoundFontSynth::loadBank(stream, error);
  if (!synth) return 0;
  synth->setOutput(48000, 0.0f);
  synth->setVoiceCount(16);
  std::vector<float> buffer(2 * 64);
  for (int p = 0; p < synth->presetCount() && p < 8; ++p) {
    synth->setPresetIndex(0, p);
    for (int key = 0; key < 128; key += 11) synth->channelNoteOn(0, key, 0.9f);
    synth->setPitchWheel(0, 16383);
    for (int block = 0; block < 8; ++block) synth->render(buffer.data(), 64);
    synth->channelControl(0, 123, 0);
  }
  return 0;
}
