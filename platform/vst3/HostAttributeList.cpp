#include "HostAttributeList.h"

#include <algorithm>
#include <cstring>

#include "ModuleLimits.h"

namespace VELMOR::VST3 {

Ref<HostAttributeList> HostAttributeList::create() { return Ref<HostAttributeList>::adopt(new HostAttributeList()); }

tresult HostAttributeList::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || IAttributeList::iid.matches(iid)) {
    addRef();
    *obj = static_cast<IAttributeList*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 HostAttributeList::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  return left;
}

template <typename T>
const T* HostAttributeList::find(AttrID id) const {
  if (id == nullptr) return nullptr;
  const auto it = values_.find(id);
  return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

tresult HostAttributeList::setInt(AttrID id, int64 value) {
  if (id == nullptr) return kInvalidArgument;
  values_[id] = value;
  return kResultOk;
}

tresult HostAttributeList::getInt(AttrID id, int64& value) {
  const int64* stored = find<int64>(id);
  if (stored == nullptr) return kResultFalse;
  value = *stored;
  return kResultOk;
}

tresult HostAttributeList::setFloat(AttrID id, double value) {
  if (id == nullptr) return kInvalidArgument;
  values_[id] = value;
  return kResultOk;
}

tresult HostAttributeList::getFloat(AttrID id, double& value) {
  const double* stored = find<double>(id);
  if (stored == nullptr) return kResultFalse;
  value = *stored;
  return kResultOk;
}

tresult HostAttributeList::setString(AttrID id, const char16* string) {
  if (id == nullptr || string == nullptr) return kInvalidArgument;
  // The string's end is only its terminator: a string without one must not
  // walk through the plug-in's memory for ever.
  constexpr std::size_t kMaxUnits = static_cast<std::size_t>(kMaxHostBufferBytes / sizeof(char16));
  std::size_t length = 0;
  while (length < kMaxUnits && string[length] != 0) ++length;
  if (length == kMaxUnits) return kOutOfMemory;
  values_[id] = std::u16string(string, length);
  return kResultOk;
}

tresult HostAttributeList::getString(AttrID id, char16* string, uint32 sizeInBytes) {
  if (string == nullptr || sizeInBytes < sizeof(char16)) return kInvalidArgument;
  const std::u16string* stored = find<std::u16string>(id);
  if (stored == nullptr) return kResultFalse;
  // Truncated to the buffer, always terminated.
  const std::size_t units = std::min<std::size_t>(stored->size(), sizeInBytes / sizeof(char16) - 1);
  std::memcpy(string, stored->data(), units * sizeof(char16));
  string[units] = 0;
  return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
  if (id == nullptr || (data == nullptr && sizeInBytes > 0)) return kInvalidArgument;
  if (static_cast<int64>(sizeInBytes) > kMaxHostBufferBytes) return kOutOfMemory;
  const auto* bytes = static_cast<const uint8*>(data);
  values_[id] = std::vector<uint8>(bytes, bytes + sizeInBytes);
  return kResultOk;
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
  const std::vector<uint8>* stored = find<std::vector<uint8>>(id);
  if (stored == nullptr) return kResultFalse;
  data = stored->data();
  sizeInBytes = static_cast<uint32>(stored->size());
  return kResultOk;
}

}  // namespace VELMOR::VST3
