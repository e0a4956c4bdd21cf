// The controller's side of parameter edits: the host's component handler, and
// the periodic flush that shows the processor's own changes in the controller
// and acts on restart requests.
#include <string>

#include "plugins/ComponentHandler.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

bool Vst3PluginInstance::installComponentHandler() {
  return shielded(*impl_, "taking the component handler", false, [&]() -> bool {
    Impl& d = *impl_;
    if (!d.controller) return false;
    if (!d.componentHandler) d.componentHandler = Vst3Ref<IComponentHandler>::adopt(ComponentHandler::create(&d));
    traceHostCall(d.plugin, "IEditController::setComponentHandler",
                  tresultDetail(d.controller->setComponentHandler(d.componentHandler.get())));
    return true;
  });
}

IComponentHandler* Vst3PluginInstance::componentHandler() const { return impl_->componentHandler.get(); }

void Vst3PluginInstance::flushControllerUpdatesOnUiThread() {
  shieldedVoid(*impl_, "delivering messages", [&] { deliverQueuedMessages(); });
  shieldedVoid(*impl_, "taking parameter changes", [&] {
    Impl& d = *impl_;
    if (!d.controller) return;
    // Held for this flush only; a plug-in without it gets the values unbracketed.
    Vst3Ref<IEditControllerHostEditing> hostEditing = queryVst3<IEditControllerHostEditing>(d.controller);
    ParameterChangeTransfer::Change change;
    while (d.outputTransfer.getNextChange(change)) {
      const std::string id = "paramId=" + std::to_string(change.id);
      if (hostEditing) {
        traceHostCall(d.plugin, "IEditControllerHostEditing::beginEditFromHost",
                      id + ", tresult=" + std::to_string(hostEditing->beginEditFromHost(change.id)));
      }
      const tresult set = d.controller->setParamNormalized(change.id, change.value);
      traceHostCall(d.plugin, "IEditController::setParamNormalized",
                    id + ", value=" + formatParamValue(change.value) +
                        ", sampleOffset=" + std::to_string(change.sampleOffset) + ", tresult=" + std::to_string(set));
      if (hostEditing) {
        traceHostCall(d.plugin, "IEditControllerHostEditing::endEditFromHost",
                      id + ", tresult=" + std::to_string(hostEditing->endEditFromHost(change.id)));
      }
    }
    const int32 flags = d.pendingRestartFlags.exchange(0, std::memory_order_acq_rel);
    if (flags != 0) {
      // Whatever was asked for, the controller is brought back in line with the
      // component; nothing is reloaded or renegotiated.
      logHostCall(d.plugin, "flushControllerUpdatesOnUiThread::restartFlags", "flags=" + std::to_string(flags));
      syncControllerState();
    }
  });
}

}  // namespace AUDIO_PROCESSING
