#pragma once

#include "plugins/Vst3Ref.h"
#include "vst3/Vst3RunLoop.h"
#include "vst3/Vst3Stream.h"

namespace AUDIO_PROCESSING {

// A new host context for one load (handed to the factory and to initialize()),
// or empty when it cannot be made. It answers `runLoop` (when given) to a plug-in asking for one.
Vst3Ref<VELMOR::VST3::FUnknown> createVst3HostContext(VELMOR::VST3::IRunLoop* runLoop = nullptr);
// An empty, growable memory stream for one state copy.
Vst3Ref<VELMOR::VST3::IBStream> createVst3StateStream();

}  // namespace AUDIO_PROCESSING
