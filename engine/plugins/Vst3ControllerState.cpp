// The component's state copied into the controller. The bytes are the plug-in's
// own format: they are neither read nor kept.
#include "plugins/Vst3HostContext.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"
#include "vst3/Vst3Stream.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

void Vst3PluginInstance::syncControllerState() {
  shieldedVoid(*impl_, "copying its state to its controller", [&] {
    Impl& d = *impl_;
    if (!d.component || !d.controller) return;
    Vst3Ref<IBStream> stream = createVst3StateStream();
    if (!stream) return;
    const tresult saved = d.component->getState(stream.get());
    logHostCall(d.plugin, "IComponent::getState", tresultDetail(saved));
    if (saved != kResultOk) return;
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    const tresult restored = d.controller->setComponentState(stream.get());
    logHostCall(d.plugin, "IEditController::setComponentState", tresultDetail(restored));
  });
}

}  // namespace AUDIO_PROCESSING
