#pragma once

#include <memory>

#include "vst3/RefCount.h"
#include "vst3/Vst3Ref.h"
#include "vst3/Vst3RunLoop.h"

namespace AUDIO_PROCESSING {

class UiEventSources;

// The run loop one plug-in instance is lent on Linux. Registrations go to the
// loop of the plug-in UI thread they are made on; dropAll() takes back what the
// plug-in left behind, so no callback reaches into a module after its release.
class PluginUiRunLoop final : public VELMOR::VST3::IRunLoop {
 public:
  static VELMOR::VST3::Ref<PluginUiRunLoop> create();

  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return refs_.increment(); }
  VELMOR::VST3::uint32 release() override;

  VELMOR::VST3::tresult registerEventHandler(VELMOR::VST3::IEventHandler* handler,
                                             VELMOR::VST3::FileDescriptor fd) override;
  VELMOR::VST3::tresult unregisterEventHandler(VELMOR::VST3::IEventHandler* handler) override;
  VELMOR::VST3::tresult registerTimer(VELMOR::VST3::ITimerHandler* handler,
                                      VELMOR::VST3::TimerInterval milliseconds) override;
  VELMOR::VST3::tresult unregisterTimer(VELMOR::VST3::ITimerHandler* handler) override;

  void dropAll();

 private:
  PluginUiRunLoop() = default;
  ~PluginUiRunLoop() = default;

  VELMOR::VST3::RefCount refs_;
  // The UI thread's sources the registrations went to; gone when that thread has ended.
  std::weak_ptr<UiEventSources> registeredIn_;
};

}  // namespace AUDIO_PROCESSING
