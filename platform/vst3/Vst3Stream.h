#pragma once

// The byte stream a plug-in saves its state into and reads it back from.

#include "Vst3Base.h"

namespace VELMOR::VST3 {

class IBStream : public FUnknown {
 public:
  enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

  // The count pointers may be null: the caller does not want the count.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

 protected:
  ~IBStream() = default;
};

// A stream whose size can be asked for and set.
class ISizeableStream : public FUnknown {
 public:
  virtual tresult getStreamSize(int64& size) = 0;
  virtual tresult setStreamSize(int64 size) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

 protected:
  ~ISizeableStream() = default;
};

}  // namespace VELMOR::VST3
