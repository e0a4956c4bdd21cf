#include "plugins/ComponentHandler.h"

#include <cstdio>
#include <string>

#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

std::string paramDetail(ParamID id) { return "paramId=" + std::to_string(id); }

}  // namespace

std::string formatParamValue(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

ComponentHandler* ComponentHandler::create(Owner* owner) { return new ComponentHandler(owner); }

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || IComponentHandler::iid.matches(iid)) {
    addRef();
    *obj = static_cast<IComponentHandler*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 ComponentHandler::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  return left;
}

tresult ComponentHandler::beginEdit(ParamID id) {
  Owner* owner = owner_.load(std::memory_order_acquire);
  traceHostCall(owner != nullptr ? owner->plugin : std::string(), "IComponentHandler::beginEdit", paramDetail(id));
  return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  Owner* owner = owner_.load(std::memory_order_acquire);
  if (owner != nullptr) owner->inputTransfer.addChange(id, valueNormalized, 0);
  traceHostCall(owner != nullptr ? owner->plugin : std::string(), "IComponentHandler::performEdit",
                paramDetail(id) + ", value=" + formatParamValue(valueNormalized));
  return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
  Owner* owner = owner_.load(std::memory_order_acquire);
  traceHostCall(owner != nullptr ? owner->plugin : std::string(), "IComponentHandler::endEdit", paramDetail(id));
  return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
  Owner* owner = owner_.load(std::memory_order_acquire);
  traceHostCall(owner != nullptr ? owner->plugin : std::string(), "IComponentHandler::restartComponent",
                "flags=" + std::to_string(flags));
  if (owner != nullptr) owner->pendingRestartFlags.fetch_or(flags, std::memory_order_acq_rel);
  return kResultOk;
}

}  // namespace AUDIO_PROCESSING
