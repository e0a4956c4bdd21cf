/*
 * Gives a plug-in checked, copying access to the block's event array, where count_ is both the
 * number of valid entries and the next free slot.
 */
#include "plugins/Vst3EventList.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

tresult Vst3EventList::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || IEventList::iid.matches(iid)) {
    *obj = static_cast<IEventList*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult Vst3EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= count_) return kInvalidArgument;
  e = events_[static_cast<std::size_t>(index)];
  return kResultOk;
}

tresult Vst3EventList::addEvent(Event& e) {
  // With 512 slots, the 513th event is refused and count_ stays 512.
  if (count_ >= static_cast<int32>(events_.size())) return kResultFalse;
  events_[static_cast<std::size_t>(count_++)] = e;
  return kResultOk;
}

}  // namespace AUDIO_PROCESSING
