#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace AUDIO_PROCESSING {

// The General MIDI bank linked into the engine's executable.
struct EmbeddedBank {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// The bank's bytes, read without touching a file; size 0 when the build carries none.
EmbeddedBank loadEmbeddedBank();

// True when the file name of the spec's file part is sonivox.sf2 in any letter case.
bool isEmbeddedBankName(const std::string& file);

}  // namespace AUDIO_PROCESSING
