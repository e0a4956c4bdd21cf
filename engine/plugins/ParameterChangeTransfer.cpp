#include "plugins/ParameterChangeTransfer.h"

#include "plugins/Vst3ParameterChanges.h"

namespace AUDIO_PROCESSING {

void ParameterChangeTransfer::transferChangesTo(Vst3ParameterChanges& changes) {
  Change change;
  while (ring_.tryPop(change)) changes.addChange(change.id, change.sampleOffset, change.value);
}

}  // namespace AUDIO_PROCESSING
