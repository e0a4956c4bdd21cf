#include "HostContext.h"

#include <algorithm>

#include "HostAttributeList.h"
#include "HostMessage.h"
#include "Vst3Component.h"
#include "Vst3Controller.h"
#include "Vst3Processor.h"
#include "Vst3View.h"

namespace VELMOR::VST3 {

namespace {

// The plug-in interfaces Velmor calls. Whatever is missing here (the data
// exchange above all) a plug-in must not expect Velmor to use.
const InterfaceId* const kUsedPlugInterfaces[] = {
    &IPluginBase::iid,
    &IComponent::iid,
    &IAudioProcessor::iid,
    &IEditController::iid,
    &IEditControllerHostEditing::iid,
    &IConnectionPoint::iid,
    &IPlugView::iid,
    &IPlugViewContentScaleSupport::iid,
};

template <typename Object>
tresult handOut(Ref<Object> object, TUID iid, void** obj) {
  // The query adds the caller's reference; ours goes when `object` does.
  return object->queryInterface(iid, obj);
}

}  // namespace

Ref<HostContext> HostContext::create() { return Ref<HostContext>::adopt(new HostContext()); }

tresult HostContext::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::iid.matches(iid) || IHostApplication::iid.matches(iid)) {
    *obj = static_cast<IHostApplication*>(this);
  } else if (IPlugInterfaceSupport::iid.matches(iid)) {
    *obj = static_cast<IPlugInterfaceSupport*>(this);
  } else if (IRunLoop::iid.matches(iid) && runLoopProvider_) {
    IRunLoop* loop = runLoopProvider_();
    if (loop == nullptr) return kNoInterface;
    loop->addRef();
    *obj = loop;
    return kResultOk;
  } else {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

uint32 HostContext::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  return left;
}

tresult HostContext::getName(String128 name) {
  if (name == nullptr) return kInvalidArgument;
  std::fill(name, name + 128, char16{0});
  std::copy(std::begin(kHostName), std::end(kHostName), name);
  return kResultOk;
}

tresult HostContext::createInstance(TUID cid, TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return kInvalidArgument;
  if (IMessage::iid.matches(cid)) return handOut(HostMessage::create(), iid, obj);
  if (IAttributeList::iid.matches(cid)) return handOut(HostAttributeList::create(), iid, obj);
  return kResultFalse;
}

tresult HostContext::isPlugInterfaceSupported(const TUID iid) {
  if (iid == nullptr) return kInvalidArgument;
  for (const InterfaceId* used : kUsedPlugInterfaces) {
    if (used->matches(iid)) return kResultTrue;
  }
  return kResultFalse;
}

}  // namespace VELMOR::VST3
