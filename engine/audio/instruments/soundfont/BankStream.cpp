#include "audio/instruments/soundfont/BankStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace AUDIO_PROCESSING {

std::size_t FileBankStream::read(void* destination, std::size_t byteCount) {
  if (file_ == nullptr || destination == nullptr || byteCount == 0) return 0;
  return std::fread(destination, 1, byteCount, file_);
}

bool FileBankStream::skip(std::uint64_t byteCount) {
  if (file_ == nullptr) return false;
  if (byteCount > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
  return std::fseek(file_, static_cast<long>(byteCount), SEEK_CUR) == 0;
}

std::size_t MemoryBankStream::read(void* destination, std::size_t byteCount) {
  if (bytes_ == nullptr || destination == nullptr) return 0;
  const std::size_t n = std::min(byteCount, size_ - position_);
  if (n > 0) std::memcpy(destination, bytes_ + position_, n);
  position_ += n;
  return n;
}

bool MemoryBankStream::skip(std::uint64_t byteCount) {
  if (byteCount > size_ - position_) return false;
  position_ += static_cast<std::size_t>(byteCount);
  return true;
}

}  // namespace AUDIO_PROCESSING
