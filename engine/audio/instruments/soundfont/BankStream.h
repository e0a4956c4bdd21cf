#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace AUDIO_PROCESSING {

// Where a SoundFont bank is read from: a file or bytes in memory.
class BankStream {
 public:
  virtual ~BankStream() = default;
  // Copies up to byteCount bytes; returns how many were copied, 0 on failure or at the end.
  virtual std::size_t read(void* destination, std::size_t byteCount) = 0;
  // Moves forward by byteCount bytes; false when that is not possible.
  virtual bool skip(std::uint64_t byteCount) = 0;
};

// Reads from a file opened for reading by the caller, who also closes it.
class FileBankStream final : public BankStream {
 public:
  explicit FileBankStream(std::FILE* file) : file_(file) {}
  std::size_t read(void* destination, std::size_t byteCount) override;
  bool skip(std::uint64_t byteCount) override;

 private:
  std::FILE* file_;
};

// Reads from bytes owned by the caller.
class MemoryBankStream final : public BankStream {
 public:
  MemoryBankStream(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::size_t read(void* destination, std::size_t byteCount) override;
  bool skip(std::uint64_t byteCount) override;

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace AUDIO_PROCESSING
