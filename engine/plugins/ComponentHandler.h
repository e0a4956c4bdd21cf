#pragma once

#include <atomic>
#include <string>

#include "plugins/Vst3PluginInstance.h"
#include "vst3/RefCount.h"
#include "vst3/Vst3Controller.h"

namespace AUDIO_PROCESSING {

// The host's side of a controller's edits: what the editor changes goes to the
// owner's edit queue for the audio thread, restart requests are collected for the
// next controller flush. Without an owner (before one is given, or once its
// instance let it go while the plug-in still holds it) calls are only traced.
class ComponentHandler final : public VELMOR::VST3::IComponentHandler {
 public:
  using Owner = Vst3PluginInstance::Impl;

  // Reference count 1, the creator's.
  static ComponentHandler* create(Owner* owner);

  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return refs_.increment(); }
  VELMOR::VST3::uint32 release() override;

  VELMOR::VST3::tresult beginEdit(VELMOR::VST3::ParamID id) override;
  VELMOR::VST3::tresult performEdit(VELMOR::VST3::ParamID id, VELMOR::VST3::ParamValue valueNormalized) override;
  VELMOR::VST3::tresult endEdit(VELMOR::VST3::ParamID id) override;
  VELMOR::VST3::tresult restartComponent(VELMOR::VST3::int32 flags) override;

  // From now on edits and restart requests are only traced.
  void detachOwner() { owner_.store(nullptr, std::memory_order_release); }

 private:
  explicit ComponentHandler(Owner* owner) : owner_(owner) {}
  ~ComponentHandler() = default;

  VELMOR::VST3::RefCount refs_;
  std::atomic<Owner*> owner_;
};

// A parameter value as the host's trace lines write it: fixed, six decimals.
std::string formatParamValue(double value);

}  // namespace AUDIO_PROCESSING
