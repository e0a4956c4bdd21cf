// The controller's side of parameter edits: the host's component handler, and
// the periodic flush that shows the processor's own changes in the controller
// and acts on restart requests. The flush runs for as long as the instance is
// loaded, editor or not: a controller shows what the processor reported (a
// sample rate, a meter) also to a view that opens later, and to anything else
// that asks it.
#include <algorithm>
#include <string>
#include <vector>

#include "plugins/ComponentHandler.h"
#include "plugins/PluginUiContext.h"
#include "plugins/PluginUiLimits.h"
#include "plugins/UiEventSources.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"
#include "vst3/Vst3Text.h"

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

IEditController* Vst3PluginInstance::editController() const { return impl_->controller.get(); }

void Vst3PluginInstance::flushControllerUpdatesOnUiThread() {
  shieldedVoid(*impl_, "delivering messages", [&] { deliverQueuedMessages(); });
  shieldedVoid(*impl_, "taking parameter changes", [&] {
    Impl& d = *impl_;
    if (!d.controller) return;
    // Held for this flush only; a plug-in without it gets the values unbracketed.
    Vst3Ref<IEditControllerHostEditing> hostEditing = queryVst3<IEditControllerHostEditing>(d.controller);
    // A meter writes a value every block: the controller is given each
    // parameter's newest value once per flush, in the order they first came.
    std::vector<ParameterChangeTransfer::Change>& changes = d.flushedChanges;
    changes.clear();
    ParameterChangeTransfer::Change taken;
    while (d.outputTransfer.getNextChange(taken)) {
      auto same = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.id == taken.id; });
      if (same != changes.end()) {
        *same = taken;
      } else {
        changes.push_back(taken);
      }
    }
    for (const ParameterChangeTransfer::Change& change : changes) {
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

void Vst3PluginInstance::startControllerUpdates() {
  Impl& d = *impl_;
  stopControllerUpdates();
  if (!d.controller) return;
  // Only a plug-in UI thread has a loop to run it; elsewhere (tests driving an
  // instance by hand) the owner flushes itself.
  PluginUiContext* context = PluginUiContext::current();
  std::shared_ptr<UiEventSources> sources = context != nullptr ? context->eventSources() : nullptr;
  if (!sources) return;
  sources->addTimer(&d, &d.updatesTimerSources, kControllerUpdateInterval,
                    [this] { flushControllerUpdatesOnUiThread(); });
  d.updatesTimerSources = sources;
}

void Vst3PluginInstance::stopControllerUpdates() {
  Impl& d = *impl_;
  if (auto sources = d.updatesTimerSources.lock()) sources->remove(&d, &d.updatesTimerSources);
  d.updatesTimerSources.reset();
}

std::vector<Vst3ParameterReading> Vst3PluginInstance::readParameters() {
  std::vector<Vst3ParameterReading> readings;
  shieldedVoid(*impl_, "reading parameters", [&] {
    Impl& d = *impl_;
    if (!d.controller) return;
    const int32 count = d.controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
      ParameterInfo info{};
      if (d.controller->getParameterInfo(i, info) != kResultOk) continue;
      Vst3ParameterReading reading;
      reading.id = info.id;
      reading.title = VELMOR::VST3::fixedText(info.title);
      reading.normalized = d.controller->getParamNormalized(info.id);
      reading.plain = d.controller->normalizedParamToPlain(info.id, reading.normalized);
      reading.readOnly = (info.flags & ParameterInfo::kIsReadOnly) != 0;
      readings.push_back(std::move(reading));
    }
  });
  return readings;
}

}  // namespace AUDIO_PROCESSING
