#pragma once

// Messages between a component and its controller: the attribute list a
// message carries, the message, and the connection point that passes it on.

#include "Vst3Base.h"

namespace VELMOR::VST3 {

// An attribute key: a NUL-terminated byte string.
using AttrID = const char8*;

class IAttributeList : public FUnknown {
 public:
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  // A NUL-terminated UTF-16 string.
  virtual tresult setString(AttrID id, const char16* string) = 0;
  // Copies into `string`, at most `sizeInBytes` bytes, terminated.
  virtual tresult getString(AttrID id, char16* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  // The bytes stay owned by the list and valid while it holds the attribute.
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

 protected:
  ~IAttributeList() = default;
};

class IMessage : public FUnknown {
 public:
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

 protected:
  ~IMessage() = default;
};

class IConnectionPoint : public FUnknown {
 public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

 protected:
  ~IConnectionPoint() = default;
};

}  // namespace VELMOR::VST3
