/*
 * Brings the engine's parts up and takes them down. initialize() starts the control executor, the
 * plug-in UI host and the load executor before it creates the stream. A failed step returns false
 * and leaves the earlier parts running until shutdown(), which the destructor also calls.
 */
#include "EngineRuntime.h"

#include "IPC/Log.h"

namespace AUDIO_PROCESSING {

EngineRuntime::EngineRuntime(std::unique_ptr<PlatformAdapterIface> adapter) : platformAdapter(std::move(adapter)) {}

EngineRuntime::~EngineRuntime() { shutdown(); }

bool EngineRuntime::initialize() {
  IPC::writeLogLine(IPC::LogChannel::engine, "info", "engine.initialize.start", "", "{}");
  if (!platformAdapter) return false;
  if (!controlExecutor.start()) return false;
  pluginUiHost.start();
  pluginLoadExecutor.start();
  stream = std::make_unique<Stream>(platformAdapter->deviceBackendKind());
  if (!stream->initialize()) return false;
  streamConfig.sampleRate = 48000;
  streamConfig.framesPerBuffer = 64;
  streamConfig.inputIndex = 0;
  streamConfig.outputIndex = 0;
  streamConfig.inputCount = 2;
  streamConfig.outputCount = 2;
  IPC::writeLogLine(IPC::LogChannel::engine, "info", "engine.initialize.done", "", "{}");
  return true;
}

void EngineRuntime::shutdown() {
  // Loading stops first so that no new plug-in arrives during teardown. The stream goes before the
  // plug-ins and channels are cleared.
  pluginLoadExecutor.stop();
  if (stream) {
    stream->shutdown();
    stream.reset();
  }
  pluginUiHost.closeEditor();
  hostedPlugins.clear();
  channelRegistry.clear();
  pluginUiHost.stop();
  controlExecutor.stop();
}

IPC::CommandResult EngineRuntime::executeOnControl(ControlExecutor::Task task) {
  return controlExecutor.submit(std::move(task));
}

}  // namespace AUDIO_PROCESSING
