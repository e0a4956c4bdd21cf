#pragma once

#include <optional>
#include <string>

#include "HostAttributeList.h"

namespace VELMOR::VST3 {

// A message a plug-in's component and controller send each other through
// their connection points. It owns its attribute list: getAttributes() hands
// out the list without a reference of its own, valid while the message lives.
class HostMessage final : public IMessage {
 public:
  static Ref<HostMessage> create();

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return refs_.increment(); }
  uint32 release() override;

  // Null until an id is set (and after setMessageID(nullptr)).
  FIDString getMessageID() override;
  void setMessageID(FIDString id) override;
  IAttributeList* getAttributes() override { return attributes_.get(); }

 private:
  HostMessage() : attributes_(HostAttributeList::create()) {}
  ~HostMessage() = default;

  RefCount refs_;
  std::optional<std::string> id_;
  Ref<HostAttributeList> attributes_;
};

}  // namespace VELMOR::VST3
