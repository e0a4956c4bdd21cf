#include "HostMessage.h"

namespace VELMOR::VST3 {

Ref<HostMessage> HostMessage::create() { return Ref<HostMessage>::adopt(new HostMessage()); }

tresult HostMessage::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || IMessage::iid.matches(iid)) {
    addRef();
    *obj = static_cast<IMessage*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 HostMessage::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  return left;
}

FIDString HostMessage::getMessageID() { return id_ ? id_->c_str() : nullptr; }

void HostMessage::setMessageID(FIDString id) {
  if (id == nullptr) {
    id_.reset();
  } else {
    id_ = std::string(id);
  }
}

}  // namespace VELMOR::VST3
