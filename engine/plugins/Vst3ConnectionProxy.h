#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst3/RefCount.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3Ref.h"

namespace AUDIO_PROCESSING {

// What the host puts between a component and its controller, as hosts built on
// the toolkit do: each side talks to a proxy, never to the other's object. A
// message sent on the thread that connected them (the plug-in UI thread) is
// handed on at once; one sent on any other thread (a processor sending from
// process) waits until that thread delivers the queue, so the receiver is only
// ever called where it was set up. Every delivered message is logged.
class Vst3ConnectionProxy final : public VELMOR::VST3::IConnectionPoint {
 public:
  // `label` names the plug-in in the log; `direction` says which way the messages go.
  static VELMOR::VST3::Ref<Vst3ConnectionProxy> create(std::string label, std::string direction);

  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return refs_.increment(); }
  VELMOR::VST3::uint32 release() override;

  // The receiving side; the proxy holds it until disconnect.
  VELMOR::VST3::tresult connect(VELMOR::VST3::IConnectionPoint* other) override;
  VELMOR::VST3::tresult disconnect(VELMOR::VST3::IConnectionPoint* other) override;
  VELMOR::VST3::tresult notify(VELMOR::VST3::IMessage* message) override;

  // The connecting thread: hands on what other threads sent. Queued messages of
  // a proxy that is disconnected are dropped.
  void deliverQueued();

 private:
  Vst3ConnectionProxy(std::string label, std::string direction)
      : label_(std::move(label)), direction_(std::move(direction)), owner_(std::this_thread::get_id()) {}
  ~Vst3ConnectionProxy();
  VELMOR::VST3::tresult deliver(VELMOR::VST3::IMessage* message);

  VELMOR::VST3::RefCount refs_;
  const std::string label_;
  const std::string direction_;
  const std::thread::id owner_;
  std::mutex mutex_;
  VELMOR::VST3::IConnectionPoint* peer_ = nullptr;  // held (addRef) while connected
  std::vector<VELMOR::VST3::IMessage*> queued_;     // held until delivered
};

}  // namespace AUDIO_PROCESSING
