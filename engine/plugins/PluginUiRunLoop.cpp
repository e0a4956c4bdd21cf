#include "plugins/PluginUiRunLoop.h"

#include <chrono>

#include "plugins/PluginUiContext.h"
#include "plugins/UiEventSources.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

Ref<PluginUiRunLoop> PluginUiRunLoop::create() { return Ref<PluginUiRunLoop>::adopt(new PluginUiRunLoop()); }

tresult PluginUiRunLoop::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (!FUnknown::iid.matches(iid) && !IRunLoop::iid.matches(iid)) return kNoInterface;
  addRef();
  *obj = static_cast<IRunLoop*>(this);
  return kResultOk;
}

uint32 PluginUiRunLoop::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) {
    dropAll();
    delete this;
  }
  return left;
}

namespace {

// The calling UI thread's sources; registrations from any other thread are refused.
std::shared_ptr<UiEventSources> callerSources() {
  PluginUiContext* context = PluginUiContext::current();
  return context != nullptr ? context->eventSources() : nullptr;
}

}  // namespace

tresult PluginUiRunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
  if (handler == nullptr || fd < 0) return kInvalidArgument;
  auto sources = callerSources();
  if (!sources) return kResultFalse;
  registeredIn_ = sources;
  // Held while registered, as the SDK's own host holds it: a plug-in that lets go
  // of its handler before unregistering it is not called into freed memory.
  sources->addFd(this, handler, fd, [held = Ref<IEventHandler>::retain(handler), fd] { held->onFDIsSet(fd); });
  return kResultOk;
}

tresult PluginUiRunLoop::unregisterEventHandler(IEventHandler* handler) {
  if (handler == nullptr) return kInvalidArgument;
  auto sources = registeredIn_.lock();
  return sources && sources->remove(this, handler) ? kResultOk : kResultFalse;
}

tresult PluginUiRunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
  if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
  auto sources = callerSources();
  if (!sources) return kResultFalse;
  registeredIn_ = sources;
  // The event and timer faces of one object are distinct keys.
  const void* key = reinterpret_cast<const char*>(handler) + 1;
  sources->addTimer(this, key, std::chrono::milliseconds(milliseconds),
                    [held = Ref<ITimerHandler>::retain(handler)] { held->onTimer(); });
  return kResultOk;
}

tresult PluginUiRunLoop::unregisterTimer(ITimerHandler* handler) {
  if (handler == nullptr) return kInvalidArgument;
  auto sources = registeredIn_.lock();
  const void* key = reinterpret_cast<const char*>(handler) + 1;
  return sources && sources->remove(this, key) ? kResultOk : kResultFalse;
}

void PluginUiRunLoop::dropAll() {
  if (auto sources = registeredIn_.lock()) sources->removeOwner(this);
}

}  // namespace AUDIO_PROCESSING
