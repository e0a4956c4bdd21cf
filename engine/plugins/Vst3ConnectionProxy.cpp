/*
 * Relays messages to one connected peer, calling it only on the thread that created the proxy.
 * That thread's messages go straight through deliver; those of other threads are queued under the
 * mutex until deliverQueued runs there. The mutex guards the peer and the queue and is never held
 * during a call into the peer, so a peer may call back into the proxy.
 */
#include "plugins/Vst3ConnectionProxy.h"

#include <cstring>

#include "plugins/Vst3HostLog.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

// The calling thread becomes the owner, whichever thread later calls connect.
Ref<Vst3ConnectionProxy> Vst3ConnectionProxy::create(std::string label, std::string direction) {
  return Ref<Vst3ConnectionProxy>::adopt(new Vst3ConnectionProxy(std::move(label), std::move(direction)));
}

Vst3ConnectionProxy::~Vst3ConnectionProxy() {
  for (IMessage* m : queued_) m->release();
  if (peer_ != nullptr) peer_->release();
}

tresult Vst3ConnectionProxy::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::iid.matches(iid) || IConnectionPoint::iid.matches(iid)) {
    *obj = static_cast<IConnectionPoint*>(this);
    addRef();
    return kResultOk;
  }
  return kNoInterface;
}

uint32 Vst3ConnectionProxy::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  return left;
}

tresult Vst3ConnectionProxy::connect(IConnectionPoint* other) {
  if (other == nullptr) return kInvalidArgument;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (peer_ != nullptr) return kResultFalse;
  other->addRef();
  peer_ = other;
  return kResultOk;
}

tresult Vst3ConnectionProxy::disconnect(IConnectionPoint* other) {
  IConnectionPoint* gone = nullptr;
  std::vector<IMessage*> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A null argument disconnects whatever peer is held; a different peer is refused.
    if (peer_ == nullptr || (other != nullptr && other != peer_)) return kResultFalse;
    gone = peer_;
    peer_ = nullptr;
    dropped.swap(queued_);
  }
  // Released after the lock, because a last release may run foreign code that comes back here.
  for (IMessage* m : dropped) m->release();
  gone->release();
  return kResultOk;
}

tresult Vst3ConnectionProxy::notify(IMessage* message) {
  if (message == nullptr) return kInvalidArgument;
  if (std::this_thread::get_id() == owner_) return deliver(message);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (peer_ == nullptr) return kResultFalse;
  // This reference keeps the message alive after the sender releases its own.
  message->addRef();
  queued_.push_back(message);
  return kResultOk;
}

void Vst3ConnectionProxy::deliverQueued() {
  if (std::this_thread::get_id() != owner_) return;
  std::vector<IMessage*> due;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Messages queued during this delivery wait for the next call.
    due.swap(queued_);
  }
  for (IMessage* m : due) {
    // If a receiver disconnects midway, the remaining messages find no peer and are just released.
    deliver(m);
    m->release();
  }
}

tresult Vst3ConnectionProxy::deliver(IMessage* message) {
  IConnectionPoint* peer = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    peer = peer_;
    // The extra reference keeps the peer alive through notify even if disconnect drops the proxy's
    // own meanwhile.
    if (peer != nullptr) peer->addRef();
  }
  if (peer == nullptr) return kResultFalse;
  const tresult r = peer->notify(message);
  peer->release();
  const char* id = message->getMessageID();
  std::string detail = direction_ + ", id=" + (id != nullptr ? id : "");
  if (IAttributeList* attributes = message->getAttributes()) {
    int64 value = 0;
    if (attributes->getInt("ID", value) == kResultOk) detail += ", ID=" + std::to_string(value);
  }
  logHostCall(label_, "IConnectionPoint::notify", detail + ", " + tresultDetail(r));
  return r;
}

}  // namespace AUDIO_PROCESSING
