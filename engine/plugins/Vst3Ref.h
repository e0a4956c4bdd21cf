#pragma once

#include "vst3/Vst3Ref.h"

namespace AUDIO_PROCESSING {

// Counted references to plug-in objects: released when they go, so no path of a
// load or teardown can leak or double-release an interface.
template <typename I>
using Vst3Ref = VELMOR::VST3::Ref<I>;

// `Wanted` of `object`, or an empty reference (also when a plug-in answers
// kResultOk with a null pointer).
template <typename Wanted, typename From>
Vst3Ref<Wanted> queryVst3(From* object) {
  return VELMOR::VST3::queryRef<Wanted>(object);
}

template <typename Wanted, typename From>
Vst3Ref<Wanted> queryVst3(const Vst3Ref<From>& object) {
  return VELMOR::VST3::queryRef<Wanted>(object.get());
}

// An interface known only by its id (the host never calls it, it only asks for it).
template <typename From>
Vst3Ref<VELMOR::VST3::FUnknown> queryVst3Id(const Vst3Ref<From>& object, const VELMOR::VST3::InterfaceId& iid) {
  if (!object) return {};
  void* found = nullptr;
  if (object->queryInterface(iid.data(), &found) != VELMOR::VST3::kResultOk || found == nullptr) return {};
  return Vst3Ref<VELMOR::VST3::FUnknown>::adopt(static_cast<VELMOR::VST3::FUnknown*>(found));
}

}  // namespace AUDIO_PROCESSING
