#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "RefCount.h"
#include "Vst3Message.h"
#include "Vst3Ref.h"

namespace VELMOR::VST3 {

// The attribute list Velmor hands to plug-ins (inside a HostMessage or on its
// own through the host context). Each key holds one value of one type; setting
// a key again replaces value and type. A getter of the wrong type answers
// kResultFalse and leaves its outputs alone.
class HostAttributeList final : public IAttributeList {
 public:
  static Ref<HostAttributeList> create();

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return refs_.increment(); }
  uint32 release() override;

  tresult setInt(AttrID id, int64 value) override;
  tresult getInt(AttrID id, int64& value) override;
  tresult setFloat(AttrID id, double value) override;
  tresult getFloat(AttrID id, double& value) override;
  tresult setString(AttrID id, const char16* string) override;
  tresult getString(AttrID id, char16* string, uint32 sizeInBytes) override;
  tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
  tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

 private:
  using Value = std::variant<int64, double, std::u16string, std::vector<uint8>>;
  HostAttributeList() = default;
  ~HostAttributeList() = default;
  template <typename T>
  const T* find(AttrID id) const;

  RefCount refs_;
  std::map<std::string, Value> values_;
};

}  // namespace VELMOR::VST3
