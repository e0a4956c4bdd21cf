#include "plugins/Vst3PluginInfoJson.h"

#include "ipc/JsonText.h"

namespace AUDIO_PROCESSING {
namespace {

class ObjectText {
 public:
  void text(const char* key, const std::string& value) { raw(key, "\"" + IPC::escapeJson(value) + "\""); }
  void flag(const char* key, bool value) { raw(key, value ? "true" : "false"); }
  template <typename N>
  void number(const char* key, N value) {
    raw(key, std::to_string(value));
  }
  void real(const char* key, float value) { raw(key, IPC::formatReal(value)); }
  std::string done() { return out_ + "}"; }

 private:
  void raw(const char* key, const std::string& value) {
    out_ += out_.size() > 1 ? ",\"" : "\"";
    out_ += key;
    out_ += "\":";
    out_ += value;
  }
  std::string out_ = "{";
};

}  // namespace

std::string vst3PluginInfoJson(const Vst3PluginInfo& info) {
  ObjectText o;
  o.text("plugin", info.plugin);
  o.text("vendor", info.vendor);
  o.text("classId", info.classId);
  o.text("pluginVersion", info.pluginVersion);
  o.text("lastError", info.lastError);
  o.text("pluginCategory", info.pluginCategory);
  o.text("categoryBuses", info.categoryBuses);
  o.text("categoryReason", info.categoryReason);
  o.flag("categoryOverrode", info.categoryOverrode);
  o.number("inputBusCount", info.inputBusCount);
  o.number("outputBusCount", info.outputBusCount);
  o.number("inputBus0Channels", info.inputBus0Channels);
  o.number("outputBus0Channels", info.outputBus0Channels);
  o.number("latencySamples", info.latencySamples);
  o.real("inputPeakCh0", info.inputPeakCh0);
  o.real("inputPeakCh1", info.inputPeakCh1);
  o.real("outputPeakCh0", info.outputPeakCh0);
  o.real("outputPeakCh1", info.outputPeakCh1);
  o.number("processCalls", info.processCalls);
  o.number("processErrors", info.processErrors);
  o.number("lastResult", info.lastResult);
  o.number("midiEventsFed", info.midiEventsFed);
  o.flag("loaded", info.loaded);
  o.flag("componentActive", info.componentActive);
  o.flag("processing", info.processing);
  o.flag("editorOpen", info.editorOpen);
  return o.done();
}

}  // namespace AUDIO_PROCESSING
