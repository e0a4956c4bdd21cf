#include "MemoryStream.h"

#include <cstring>
#include <new>

#include "ModuleLimits.h"

namespace VELMOR::VST3 {

Ref<MemoryStream> MemoryStream::create() { return Ref<MemoryStream>::adopt(new MemoryStream()); }

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || IBStream::iid.matches(iid)) {
    *obj = static_cast<IBStream*>(this);
  } else if (ISizeableStream::iid.matches(iid)) {
    *obj = static_cast<ISizeableStream*>(this);
  } else {
    *obj = nullptr;
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

uint32 MemoryStream::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  return left;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  const int64 size = static_cast<int64>(bytes_.size());
  const int64 available = cursor_ < size ? size - cursor_ : 0;
  const int32 count = static_cast<int32>(available < numBytes ? available : numBytes);
  if (count > 0) std::memcpy(buffer, bytes_.data() + cursor_, static_cast<std::size_t>(count));
  cursor_ += count;
  if (numBytesRead != nullptr) *numBytesRead = count;
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  if (numBytes == 0) return kResultOk;
  // The cursor is at most the limit (seek and setStreamSize keep it there), so this cannot overflow.
  const int64 end = cursor_ + numBytes;
  if (end > kMaxHostBufferBytes) return kOutOfMemory;
  try {
    if (static_cast<std::size_t>(end) > bytes_.size()) bytes_.resize(static_cast<std::size_t>(end), 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  std::memcpy(bytes_.data() + cursor_, buffer, static_cast<std::size_t>(numBytes));
  cursor_ = end;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = cursor_; break;
    case kIBSeekEnd: base = static_cast<int64>(bytes_.size()); break;
    default: return kInvalidArgument;
  }
  int64 target = 0;
  if (__builtin_add_overflow(base, pos, &target) || target < 0 || target > kMaxHostBufferBytes) {
    return kInvalidArgument;
  }
  cursor_ = target;
  if (result != nullptr) *result = cursor_;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = cursor_;
  return kResultOk;
}

tresult MemoryStream::getStreamSize(int64& size) {
  size = static_cast<int64>(bytes_.size());
  return kResultOk;
}

tresult MemoryStream::setStreamSize(int64 size) {
  if (size < 0) return kInvalidArgument;
  if (size > kMaxHostBufferBytes) return kOutOfMemory;
  try {
    bytes_.resize(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kResultOk;
}

}  // namespace VELMOR::VST3
