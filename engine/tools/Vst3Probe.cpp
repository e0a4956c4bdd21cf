// velmor_vst3_probe: a development aid that loads one VST3 bundle the way the
// engine hosts a plug-in (48000 Hz, 64 frames, 2 inputs, 2 outputs), prints the
// instance's information record as one JSON line and unloads it again.
//
//   velmor_vst3_probe <bundle> [<class id>]
//
// Without a class id the first audio class that loads is hosted.
//
// Exit status: 0 loaded, 1 the instance failed to load (the line says why in
// "lastError"), 2 the module could not be loaded or no bundle was named. The
// host log records go to engine.jsonl in VELMOR_LOG_DIR. Whatever the plug-in
// prints goes to standard error, so standard output holds the one line only.
#include <cstdio>
#include <string>

#include "ipc/JsonText.h"
#include "ipc/ProtocolStreams.h"
#include "os/FileIo.h"
#include "plugins/Vst3Module.h"
#include "plugins/Vst3PluginInfoJson.h"
#include "plugins/Vst3PluginInstance.h"

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kBlockFrames = 64;
constexpr int kInputChannels = 2;
constexpr int kOutputChannels = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: velmor_vst3_probe <bundle> [<class id>]\n");
    return 2;
  }
  const IPC::ProtocolStreams streams;
  if (!streams.ok()) {
    std::fprintf(stderr, "velmor_vst3_probe: %s\n", streams.error().c_str());
    return 2;
  }
  const std::string path = argv[1];
  const std::string classId = argc == 3 ? argv[2] : "";
  AUDIO_PROCESSING::Vst3Module module;
  if (!module.load(path, classId)) {
    VELMOR::OS::writeAll(streams.outputFd(), "{\"error\":\"Failed to load VST3 module\",\"path\":\"" +
                                                 IPC::escapeJson(path) + "\",\"reason\":\"" +
                                                 IPC::escapeJson(module.lastError()) + "\"}\n");
    return 2;
  }
  int status = 0;
  {
    // The instance goes before its module.
    AUDIO_PROCESSING::Vst3PluginInstance instance;
    const bool loaded = instance.load(module, kSampleRate, kBlockFrames, kInputChannels, kOutputChannels);
    VELMOR::OS::writeAll(streams.outputFd(), AUDIO_PROCESSING::vst3PluginInfoJson(instance.info()) + "\n");
    instance.unload();
    status = loaded ? 0 : 1;
  }
  module.unload();
  return status;
}
