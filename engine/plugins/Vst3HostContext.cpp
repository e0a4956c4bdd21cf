#include "plugins/Vst3HostContext.h"

#include <new>

#include "vst3/HostContext.h"
#include "vst3/MemoryStream.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

Vst3Ref<FUnknown> createVst3HostContext(IRunLoop* runLoop) {
  try {
    Ref<HostContext> context = HostContext::create();
    if (!context) return {};
    if (runLoop != nullptr) {
      // The context holds the loop for as long as a plug-in may hold the context.
      context->setRunLoopProvider([loop = Ref<IRunLoop>::retain(runLoop)] { return loop.get(); });
    }
    // The context's identity is its host-application face.
    return Vst3Ref<FUnknown>::adopt(static_cast<IHostApplication*>(context.detach()));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Vst3Ref<IBStream> createVst3StateStream() {
  try {
    Ref<MemoryStream> stream = MemoryStream::create();
    if (!stream) return {};
    return Vst3Ref<IBStream>::adopt(static_cast<IBStream*>(stream.detach()));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace AUDIO_PROCESSING
