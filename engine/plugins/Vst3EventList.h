#pragma once

#include <array>

#include "plugins/Vst3HostLimits.h"
#include "vst3/Vst3Events.h"

namespace AUDIO_PROCESSING {

// The note events of one block as a plug-in reads them. Fixed capacity, so
// filling it on the audio thread never allocates. The host owns it: a plug-in's
// addRef and release change nothing.
class Vst3EventList final : public VELMOR::VST3::IEventList {
 public:
  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return 1; }
  VELMOR::VST3::uint32 release() override { return 1; }

  VELMOR::VST3::int32 getEventCount() override { return count_; }
  VELMOR::VST3::tresult getEvent(VELMOR::VST3::int32 index, VELMOR::VST3::Event& e) override;
  // kResultFalse, and the list unchanged, when it is full.
  VELMOR::VST3::tresult addEvent(VELMOR::VST3::Event& e) override;

  void clear() { count_ = 0; }
  // Gives back the slot append() took last.
  void dropLast() {
    if (count_ > 0) --count_;
  }
  // The host's own fill: the next free slot, taken, or null when the list is full.
  VELMOR::VST3::Event* append() {
    return count_ < static_cast<VELMOR::VST3::int32>(events_.size()) ? &events_[static_cast<std::size_t>(count_++)]
                                                                     : nullptr;
  }
  VELMOR::VST3::int32 count() const { return count_; }
  const VELMOR::VST3::Event& at(VELMOR::VST3::int32 index) const { return events_[static_cast<std::size_t>(index)]; }

 private:
  std::array<VELMOR::VST3::Event, kMaxBlockNoteEvents> events_{};
  VELMOR::VST3::int32 count_ = 0;
};

}  // namespace AUDIO_PROCESSING
