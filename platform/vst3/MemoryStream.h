#pragma once

#include <vector>

#include "RefCount.h"
#include "Vst3Ref.h"
#include "Vst3Stream.h"

namespace VELMOR::VST3 {

// A growable in-memory stream with one cursor for reading and writing, for
// carrying a plug-in's state. The cursor may be set past the end: reading
// there gives no bytes, writing there fills the gap with zeros first.
class MemoryStream final : public IBStream, public ISizeableStream {
 public:
  static Ref<MemoryStream> create();

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return refs_.increment(); }
  uint32 release() override;

  // A read at or past the end succeeds with 0 bytes; the count tells how many came.
  tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  // A target before the start or an unknown mode is refused; the cursor stays.
  tresult seek(int64 pos, int32 mode, int64* result) override;
  tresult tell(int64* pos) override;

  tresult getStreamSize(int64& size) override;
  // The cursor stays where it is, also past a new, shorter end.
  tresult setStreamSize(int64 size) override;

  const std::vector<uint8>& bytes() const { return bytes_; }
  int64 cursor() const { return cursor_; }

 private:
  MemoryStream() = default;
  ~MemoryStream() = default;

  RefCount refs_;
  std::vector<uint8> bytes_;
  int64 cursor_ = 0;
};

}  // namespace VELMOR::VST3
