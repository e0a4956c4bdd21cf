// The plug-in's state: copied from the component into the controller so that the
// controller shows what the component holds, and read out of both and given back
// to new objects, so that the user's settings outlive the objects that held them
// (a new block size or sample rate builds the instance anew; a new engine
// process loads it anew). The bytes are the plug-in's own format: they are kept,
// never read.
#include <utility>

#include "plugins/Vst3HostContext.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"
#include "vst3/Vst3Stream.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

// Everything the plug-in wrote, wherever it left the cursor; none past the limit.
std::optional<std::string> streamBytes(IBStream& stream) {
  int64 size = 0;
  if (stream.seek(0, IBStream::kIBSeekEnd, &size) != kResultOk || size < 0) return std::nullopt;
  if (static_cast<std::uint64_t>(size) > kMaxPluginStateBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk) return std::nullopt;
  int32 read = 0;
  if (size > 0 && (stream.read(bytes.data(), static_cast<int32>(size), &read) != kResultOk || read != size)) {
    return std::nullopt;
  }
  return bytes;
}

// A stream holding `bytes` with its cursor at the start, as a plug-in reads it.
Vst3Ref<IBStream> streamOf(const std::string& bytes) {
  Vst3Ref<IBStream> stream = createVst3StateStream();
  if (!stream) return {};
  std::string copy = bytes;  // write takes a mutable buffer
  int32 written = 0;
  if (!copy.empty() &&
      (stream->write(copy.data(), static_cast<int32>(copy.size()), &written) != kResultOk ||
       written != static_cast<int32>(copy.size()))) {
    return {};
  }
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  return stream;
}

}  // namespace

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

bool Vst3PluginInstance::saveState(Vst3PluginState& out) {
  return shielded(*impl_, "giving its state", false, [&]() -> bool {
    Impl& d = *impl_;
    if (!d.component) return false;
    Vst3Ref<IBStream> componentStream = createVst3StateStream();
    if (!componentStream) return false;
    const tresult saved = d.component->getState(componentStream.get());
    logHostCall(d.plugin, "IComponent::getState", tresultDetail(saved));
    if (saved != kResultOk) return false;
    std::optional<std::string> component = streamBytes(*componentStream);
    if (!component) {
      logHostCall(d.plugin, "IComponent::getState", "state not kept: unreadable or above the size limit");
      return false;
    }
    Vst3PluginState state;
    state.component = std::move(*component);
    // A controller that keeps nothing of its own (most do) answers with no bytes
    // or a refusal. One that is the component's own object has one state slot:
    // it was read above.
    if (d.controller && d.controllerIsSeparate) {
      if (Vst3Ref<IBStream> controllerStream = createVst3StateStream()) {
        const tresult own = d.controller->getState(controllerStream.get());
        logHostCall(d.plugin, "IEditController::getState", tresultDetail(own));
        if (own == kResultOk) {
          if (std::optional<std::string> controller = streamBytes(*controllerStream)) {
            state.controller = std::move(*controller);
          }
        }
      }
    }
    out = std::move(state);
    return true;
  });
}

bool Vst3PluginInstance::restoreState(const Vst3PluginState& state) {
  return shielded(*impl_, "taking its state", false, [&]() -> bool {
    Impl& d = *impl_;
    if (!d.component) return false;
    bool taken = true;
    if (!state.component.empty()) {
      Vst3Ref<IBStream> stream = streamOf(state.component);
      if (!stream) return false;
      const tresult set = d.component->setState(stream.get());
      logHostCall(d.plugin, "IComponent::setState", tresultDetail(set));
      taken = set == kResultOk;
      // The controller mirrors what the component now holds, in the plug-in's own words.
      if (d.controller) syncControllerState();
    }
    if (d.controller && d.controllerIsSeparate && !state.controller.empty()) {
      Vst3Ref<IBStream> stream = streamOf(state.controller);
      if (!stream) return false;
      const tresult set = d.controller->setState(stream.get());
      logHostCall(d.plugin, "IEditController::setState", tresultDetail(set));
    }
    return taken;
  });
}

void Vst3PluginInstance::keepStateForNextLoad(Vst3PluginState state) { impl_->stateForLoad = std::move(state); }

}  // namespace AUDIO_PROCESSING
