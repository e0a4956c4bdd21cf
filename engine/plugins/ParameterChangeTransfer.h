#pragma once

#include "audio/SpscRing.h"
#include "plugins/Vst3HostLimits.h"
#include "vst3/Vst3Params.h"

namespace AUDIO_PROCESSING {

class Vst3ParameterChanges;

// Parameter changes on their way between the plug-in UI thread and the audio
// thread: one producer, one consumer, neither blocks nor allocates. When the
// queue is full the newest change is lost and the older ones stay.
class ParameterChangeTransfer {
 public:
  struct Change {
    VELMOR::VST3::ParamID id = 0;
    VELMOR::VST3::ParamValue value = 0.0;
    VELMOR::VST3::int32 sampleOffset = 0;
  };

  // Producer. False when the queue is full and the change was dropped.
  bool addChange(VELMOR::VST3::ParamID id, VELMOR::VST3::ParamValue value, VELMOR::VST3::int32 sampleOffset) {
    return ring_.tryPush(Change{id, value, sampleOffset});
  }
  // Consumer: the oldest change, false when there is none.
  bool getNextChange(Change& out) { return ring_.tryPop(out); }
  // Consumer: every waiting change into `changes`, oldest first.
  void transferChangesTo(Vst3ParameterChanges& changes);
  // Consumer, while the producer is known to be idle: forgets everything.
  void clear() {
    Change dropped;
    while (ring_.tryPop(dropped)) {}
  }

  static constexpr std::size_t capacity() { return kParameterTransferEntries - 1; }

 private:
  SpscRing<Change, kParameterTransferEntries> ring_;
};

}  // namespace AUDIO_PROCESSING
