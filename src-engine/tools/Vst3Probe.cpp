// velmor_vst3_probe: a development aid that loads one VST3 bundle the way the
// engine hosts a plug-in (48000 Hz, 64 frames, 2 inputs, 2 outputs), prints the
// instance's information record as one JSON line and unloads it again.
//
//   velmor_vst3_probe <bundle>
//
// Exit status: 0 loaded, 1 the instance failed to load (the line says why in
// "lastError"), 2 the module could not be loaded or no bundle was named. The
// host log records go to engine.jsonl in VELMOR_LOG_DIR.
#include <cstdio>
#include <string>

#include "IPC/JsonText.h"
#include "Plugins/Vst3Module.h"
#include "Plugins/Vst3PluginInfoJson.h"
#include "Plugins/Vst3PluginInstance.h"

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kBlockFrames = 64;
constexpr int kInputChannels = 2;
constexpr int kOutputChannels = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmor_vst3_probe <bundle>\n");
    return 2;
  }
  const std::string path = argv[1];
  AUDIO_PROCESSING::Vst3Module module;
  if (!module.load(path)) {
    std::printf("{\"error\":\"Failed to load VST3 module\",\"path\":\"%s\"}\n", IPC::escapeJson(path).c_str());
    return 2;
  }
  int status = 0;
  {
    // The instance goes before its module.
    AUDIO_PROCESSING::Vst3PluginInstance instance;
    const bool loaded = instance.load(module, kSampleRate, kBlockFrames, kInputChannels, kOutputChannels);
    std::printf("%s\n", AUDIO_PROCESSING::vst3PluginInfoJson(instance.info()).c_str());
    std::fflush(stdout);
    instance.unload();
    status = loaded ? 0 : 1;
  }
  module.unload();
  return status;
}
