#include "audio/instruments/EmbeddedBank.h"

#include <cctype>

// Linked in by the build (cmake/EmbedFile.cmake) from the web UI's General MIDI bank.
extern "C" const unsigned char velmor_gm_bank[];
extern "C" const unsigned char velmor_gm_bank_end[];

namespace AUDIO_PROCESSING {

EmbeddedBank loadEmbeddedBank() {
  EmbeddedBank bank;
  bank.bytes = velmor_gm_bank;
  bank.size = static_cast<std::size_t>(velmor_gm_bank_end - velmor_gm_bank);
  if (bank.size == 0) bank.bytes = nullptr;
  return bank;
}

bool isEmbeddedBankName(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  static constexpr char kName[] = "sonivox.sf2";
  if (name.size() != sizeof(kName) - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  }
  return true;
}

}  // namespace AUDIO_PROCESSING
