#pragma once

#include <functional>

#include "RefCount.h"
#include "Vst3Host.h"
#include "Vst3Ref.h"
#include "Vst3RunLoop.h"

namespace VELMOR::VST3 {

// The host context Velmor hands to a plug-in's factory and to initialize() of
// its component and controller: it names the host "Velmor", creates the
// messages and attribute lists plug-ins send each other, and answers which
// plug-in interfaces Velmor makes use of. It offers only what Velmor serves.
class HostContext final : public IHostApplication, public IPlugInterfaceSupport {
 public:
  // Gives the run loop a plug-in asks the context for, or null while there is
  // none. The context adds the reference it hands out.
  using RunLoopProvider = std::function<IRunLoop*()>;

  static Ref<HostContext> create();

  void setRunLoopProvider(RunLoopProvider provider) { runLoopProvider_ = std::move(provider); }

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return refs_.increment(); }
  uint32 release() override;

  tresult getName(String128 name) override;
  tresult createInstance(TUID cid, TUID iid, void** obj) override;

  tresult isPlugInterfaceSupported(const TUID iid) override;

 private:
  HostContext() = default;
  ~HostContext() = default;

  RefCount refs_;
  RunLoopProvider runLoopProvider_;
};

// The host's name as plug-ins see it.
inline constexpr char16 kHostName[] = u"Velmor";

}  // namespace VELMOR::VST3
