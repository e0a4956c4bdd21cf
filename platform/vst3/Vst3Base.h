#pragma once

// The base of the VST3 module ABI as a Linux host and a Linux plug-in see it:
// plain types, result codes, interface ids and FUnknown. Interfaces are classes
// of pure virtual functions only, in slot order; they have no virtual destructor
// (objects end through release()), so the vtable layout is the one every VST3
// module on this platform expects.

#include <array>
#include <cstddef>
#include <cstdint>

namespace VELMOR::VST3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using char8 = char;
using char16 = char16_t;
using tresult = int32;
using TBool = uint8;
// A class or interface id: 16 bytes.
using TUID = char[16];
// An id handed around as a pointer to its 16 bytes.
using FIDString = const char8*;
// A fixed UTF-16 string buffer of 128 units, NUL-terminated when shorter.
using String128 = char16[128];

// Result codes of the Linux ABI (they differ from the COM values used on Windows).
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// The 16 bytes of an id written as four 32-bit words. On Linux each word is laid
// out most significant byte first (the COM layout of Windows is not used here).
struct InterfaceId {
  std::array<uint8, 16> bytes{};

  static constexpr InterfaceId fromWords(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
    InterfaceId id;
    const uint32 words[4] = {w1, w2, w3, w4};
    for (int w = 0; w < 4; ++w) {
      for (int b = 0; b < 4; ++b) id.bytes[w * 4 + b] = static_cast<uint8>(words[w] >> (24 - 8 * b));
    }
    return id;
  }
  // For passing as a TUID / FIDString argument.
  const char8* data() const { return reinterpret_cast<const char8*>(bytes.data()); }
  bool matches(const char8* other) const;
  friend constexpr bool operator==(const InterfaceId&, const InterfaceId&) = default;
};

inline bool InterfaceId::matches(const char8* other) const {
  if (other == nullptr) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<uint8>(other[i]) != bytes[i]) return false;
  }
  return true;
}

static_assert(sizeof(TUID) == 16);
static_assert(sizeof(InterfaceId) == 16);
static_assert(sizeof(char16) == 2);
static_assert(InterfaceId::fromWords(0x01020304, 0, 0, 0).bytes[0] == 0x01);
static_assert(InterfaceId::fromWords(0x01020304, 0, 0, 0).bytes[3] == 0x04);

// The root of every interface: reference counting and interface queries.
class FUnknown {
 public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

 protected:
  // Never deleted through an interface pointer; release() ends an object.
  ~FUnknown() = default;
};

static_assert(sizeof(FUnknown) == sizeof(void*), "an interface is one vtable pointer");

}  // namespace VELMOR::VST3
