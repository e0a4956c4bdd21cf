#include "commands/EngineRuntime.h"

#include <algorithm>

#include <cstdlib>

#include "audio/midi/SharedMemoryConfig.h"
#include "ipc/Log.h"
#include "plugins/SlowLoadWatchdog.h"
#include "asio/LeftBehind.h"
#include "asio/SystemAudioDriver.h"

namespace AUDIO_PROCESSING {

using VELMOR::AUDIO::LiveInstrumentSource;

EngineRuntime::EngineRuntime(std::unique_ptr<PlatformAdapterIface> adapter) : platformAdapter(std::move(adapter)) {}

EngineRuntime::~EngineRuntime() { shutdown(); }

bool EngineRuntime::initialize() {
  IPC::writeLogLine(IPC::LogChannel::engine, "info", "engine.initialize.start", "", "{}");
  if (!platformAdapter) return false;
  if (auto thresholds = parseSlowLoadThresholds(std::getenv(kSlowLoadThresholdsEnv))) slowLoadThresholds = *thresholds;
  if (const char* text = std::getenv(kUiTaskTimeoutEnv); text != nullptr && *text >= '1' && *text <= '9') {
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    if (*end == '\0' && ms > 0 && ms <= kUiTaskTimeout.count())
      pluginUiHost.setTaskTimeout(std::chrono::milliseconds(ms));
  }
  if (!controlExecutor.start()) return false;
  pluginUiHost.start();
  pluginLoadExecutor.start();
  stream = std::make_unique<Stream>(platformAdapter->deviceBackendKind());
  if (!stream->initialize()) return false;
  processingClient.setMasterGain(1.0f);
  processingClient.setTransport(&transport);
  processingClient.setMetronome(&metronome);
  processingClient.setBlockEventSource(&midiScheduleQueue);
  processingClient.setChannelCommandQueue(&channelCommandQueue);
  processingClient.setRetiredChannelQueue(&retiredChannelQueue);
  processingClient.setRetiredProcessorQueue(&retiredProcessorQueue);
  streamConfig.sampleRate = 48000;
  streamConfig.framesPerBuffer = 64;
  streamConfig.inputIndex = 0;
  streamConfig.outputIndex = 0;
  streamConfig.inputCount = 2;
  streamConfig.outputCount = 2;
  transport.prepare(48000.0);
  metronome.prepare(static_cast<double>(streamConfig.sampleRate));
  const std::uint32_t id = nextChannelId++;
  liveInputChannelId =
      addChannel(std::make_unique<LiveInstrumentSource>(id, 0, 0, static_cast<std::uint32_t>(streamConfig.inputIndex),
                                                        static_cast<std::uint32_t>(streamConfig.inputCount)));
  publishLiveInputSource();
  // What an engine that was killed left under the shared-memory root goes before
  // this one adds its own nodes (and again at exit, for one killed meanwhile).
  sweepStaleSharedMemoryNodes("start");
  telemetryPublisher.start(
      transport, [this] { return playbackSourceProvider(); },
      [this](std::uint32_t* words, std::size_t capacity) { return channelLevelsProvider(words, capacity); });
  midiScheduleSubscriber.start(midiScheduleQueue, &idleIntake);
  IPC::writeLogLine(IPC::LogChannel::engine, "info", "engine.initialize.done", "", "{}");
  return true;
}

void EngineRuntime::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // The exit waits a few seconds at most for plug-in UI work, a load job's
  // included; a thread stuck in a plug-in is then left behind.
  pluginUiHost.beginShutdown(kUiStopWait);
  pluginLoadExecutor.stop();
  telemetryPublisher.stop();
  midiScheduleSubscriber.stop();
  sweepStaleSharedMemoryNodes("exit");
  if (stream) {
    stream->shutdown();
    noteAudioStall("engine.shutdown");
    if (!stream->stallText().empty()) {
      // A stuck audio thread may still be inside the backend: it is never freed.
      streamLeftBehind_ = true;
      VELMOR::ASIO::leaveBehind(stream.release());
    } else {
      stream.reset();
    }
  }
  // No audio block runs any more: what still waits in the rings is freed here.
  ChannelCommand command;
  while (channelCommandQueue.tryPop(command)) {
    if (command.type == ChannelCommand::AttachProcessor && command.processor != nullptr) {
      bool hosted = false;
      for (auto& plugin : hostedPlugins) {
        if (plugin.occupied() && plugin.chainProcessor == command.processor) hosted = true;
      }
      if (!hosted) {
        for (auto it = fallbackInstruments.begin(); it != fallbackInstruments.end(); ++it) {
          if (static_cast<ProcessorIface*>(it->second) == command.processor) {
            fallbackInstruments.erase(it);
            break;
          }
        }
      }
    }
    releaseChannelCommand(command);
  }
  drainRetiredQueues();
  pluginUiHost.closeEditor();
  // A loaded plug-in is torn down on its own thread before anything frees it.
  for (auto& plugin : hostedPlugins) {
    if (plugin.occupied()) unloadOnUiThread(plugin.processor);
  }
  hostedPlugins.clear();
  channelRegistry.clear();
  publishLiveInputSource();
  pluginUiHost.stop();
  controlExecutor.stop();
}

bool EngineRuntime::leftThreadsBehind() const {
  return streamLeftBehind_ || pluginUiHost.leftThreadBehind() || VELMOR::ASIO::systemAudioLeftThreadBehind();
}

void EngineRuntime::drainRetiredQueues() {
  Channel* channel = nullptr;
  while (retiredChannelQueue.tryPop(channel)) delete channel;
  ProcessorIface* processor = nullptr;
  while (retiredProcessorQueue.tryPop(processor)) delete processor;
}

IPC::CommandResult EngineRuntime::executeOnControl(ControlExecutor::Task task) {
  if (!task) return controlExecutor.submit(std::move(task));
  return controlExecutor.submit([this, task = std::move(task)] {
    drainRetiredQueues();
    return task();
  });
}

IPC::CommandResult EngineRuntime::executeOnControlOrHere(ControlExecutor::Task task) {
  // What the audio thread handed back is freed on the control thread, never on another one. A
  // record that arrives after this look is freed by the next command, as one that arrives just
  // after the control thread's drain would be.
  if (!task || !retiredChannelQueue.empty() || !retiredProcessorQueue.empty()) {
    return executeOnControl(std::move(task));
  }
  return controlExecutor.submitOrRunHere(std::move(task));
}

std::uint32_t EngineRuntime::addChannel(std::unique_ptr<PlaybackSource> source) {
  if (!source) return 0;
  const std::uint32_t channelId = source->id;
  const std::uint8_t sourceType = source->sourceType();
  auto channel = std::make_unique<Channel>(std::move(source), static_cast<double>(streamConfig.sampleRate));
  if (channelCommandQueue.full()) {
    channel.reset();
    IPC::writeLogLine(IPC::LogChannel::engine, "error", "channel.add.queue_full", "channel.add", "{}");
    return 0;
  }
  ChannelCommand command;
  command.type = ChannelCommand::AddChannel;
  command.channelId = channelId;
  command.channel = channel.get();
  if (!tryPushChannelCommand(channelCommandQueue, command)) return 0;
  Channel* record = channel.release();
  channelRegistry.push_back(ChannelRegistryEntry{channelId, record, sourceType});
  return channelId;
}

void EngineRuntime::publishLiveInputSource() {
  VELMOR::AUDIO::PlaybackSourceDescriptor descriptor;
  const ChannelRegistryEntry* entry = liveInputChannelId != 0 ? findChannelEntry(liveInputChannelId) : nullptr;
  if (entry != nullptr && entry->channel->source) {
    const PlaybackSource& source = *entry->channel->source;
    descriptor = {source.id, source.sourceType(), source.generation};
  }
  liveInputSource.store(descriptor);
}

VELMOR::AUDIO::PlaybackSourceDescriptor EngineRuntime::playbackSourceProvider() const {
  VELMOR::AUDIO::PlaybackSourceDescriptor descriptor;
  liveInputSource.load(descriptor);
  return descriptor;
}

std::size_t EngineRuntime::channelLevelsProvider(std::uint32_t* words, std::size_t capacity) const {
  return processingClient.copyChannelLevels(words, std::min(capacity, ProcessingClient::kLevelWords));
}

EngineRuntime::ChannelRegistryEntry* EngineRuntime::findChannelEntry(std::uint32_t channelId) {
  for (auto& entry : channelRegistry) {
    if (entry.channelId == channelId) return entry.channel != nullptr ? &entry : nullptr;
  }
  return nullptr;
}

}  // namespace AUDIO_PROCESSING
