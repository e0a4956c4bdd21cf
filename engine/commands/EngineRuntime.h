#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/channels/Channel.h"
#include "audio/ControlExecutor.h"
#include "audio/IdleIntake.h"
#include "audio/devices/PlatformAdapter.h"
#include "audio/devices/Stream.h"
#include "audio/instruments/ProcessorIface.h"
#include "audio/midi/MidiScheduleQueue.h"
#include "audio/midi/MidiScheduleSubscriber.h"
#include "audio/ProcessingClient.h"
#include "audio/transport/Metronome.h"
#include "audio/transport/Transport.h"
#include "audio/transport/TransportTelemetryPublisher.h"
#include "ipc/CommandRouter.h"
#include "plugins/HostedPlugin.h"
#include "plugins/PluginLoadExecutor.h"
#include "plugins/PluginLoadLimits.h"
#include "plugins/PluginUiHost.h"

namespace AUDIO_PROCESSING {

// The instrument every new tab-track channel starts with.
inline constexpr const char* kDefaultInstrumentSpec = "gm/sonivox.sf2#0";
// The most channels the engine holds, the live-input channel among them: each costs memory
// and a share of every audio block, and the audio side has room for this many without
// allocating.
inline constexpr std::size_t kMaxChannels = ProcessingClient::kReservedChannels;

// The engine's one central object: owns every long-lived part, starts the
// threads in a fixed order and stops them in a fixed order.
class alignas(64) EngineRuntime {
 public:
  explicit EngineRuntime(std::unique_ptr<PlatformAdapterIface> adapter);
  ~EngineRuntime();
  EngineRuntime(const EngineRuntime&) = delete;
  EngineRuntime& operator=(const EngineRuntime&) = delete;

  bool initialize();
  void shutdown();
  void registerJsonCommands(IPC::CommandRouter& router);
  IPC::CommandResult executeOnControl(ControlExecutor::Task task);
  // The same for a body that needs no particular thread (it calls no plug-in and frees nothing):
  // when the control thread has nothing to do and the audio thread has handed nothing back, the
  // body runs on the caller, saving two thread hand-overs.
  IPC::CommandResult executeOnControlOrHere(ControlExecutor::Task task);

  // Command bodies and handlers.
  IPC::CommandResult handleStatus();
  IPC::CommandResult handleOpen();
  IPC::CommandResult handleStart();
  IPC::CommandResult handleStop();
  IPC::CommandResult handleClose();
  IPC::CommandResult handlePluginLoad(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginLoadBegin(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginLoadStatus(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginLoadResult(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginDiagnostics();
  IPC::CommandResult handlePluginEnable(std::uint32_t index);
  IPC::CommandResult handlePluginDisable(std::uint32_t index);
  IPC::CommandResult handlePluginRemove(std::uint32_t index);
  IPC::CommandResult handlePluginStateGet(std::uint32_t index);
  IPC::CommandResult handlePluginStateSet(std::uint32_t index, Vst3PluginState state);
  IPC::CommandResult handlePluginUiOpen(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginUiFocus(const IPC::CommandRequest& request);
  IPC::CommandResult handlePluginUiClose();
  IPC::CommandResult handleLiveInputSet(const char* command, const IPC::CommandRequest& request);
  IPC::CommandResult handleMasterGainSet(const IPC::CommandRequest& request);
  IPC::CommandResult handleMixPolicySet(const IPC::CommandRequest& request);
  IPC::CommandResult handleMixStatus(const IPC::CommandRequest& request);

  IPC::CommandResult handleTransportStatus(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportPlay(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportPause(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportStop(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportSeekSamples(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportSeekTicks(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportSetTempo(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportLoadTempoMap(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportTickToSample(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportSampleToTick(const IPC::CommandRequest& request);
  IPC::CommandResult handleTransportSetLoopRange(const IPC::CommandRequest& request);
  IPC::CommandResult handleMetronomeConfigure(const IPC::CommandRequest& request);
  IPC::CommandResult handleMetronomeSetGrid(const IPC::CommandRequest& request);
  IPC::CommandResult handleMidiScheduleLoadTestNote(const IPC::CommandRequest& request);
  IPC::CommandResult handleMidiScheduleStatus(const IPC::CommandRequest& request);
  IPC::CommandResult handleMidiScheduleChannelStatus(const IPC::CommandRequest& request);

  IPC::CommandResult handleChannelAddLiveInstrument(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelAddMidiTabTrack(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelRemove(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelList(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelSetMute(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelSetGain(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelSetPan(const IPC::CommandRequest& request);
  IPC::CommandResult handleChannelLoadInstrument(const IPC::CommandRequest& request);

  // Control thread: a new built-in instrument for the spec, prepared for the stream
  // and loaded, or none (a load failure is logged).
  std::unique_ptr<BuiltinInstrumentIface> createFallbackInstrument(const std::string& spec);
  // Control thread: gives the channel a fallback instrument when it has none.
  void installFallbackInstrument(std::uint32_t channelId, bool insertFirst, const std::string& spec);
  // Control thread: queues a loaded instrument for the channel and records it; false
  // (logged, the instrument freed) when the ring is full.
  bool attachFallbackInstrument(std::uint32_t channelId, bool insertFirst,
                                std::unique_ptr<BuiltinInstrumentIface> instrument);
  bool channelHasVstInstrument(std::uint32_t channelId) const;
  // Control thread: closes the processor's editor windows and unloads it on the
  // plug-in UI thread. Empty when the unload ran, else the UI host's words; the
  // processor must then stay where it is, since the unload may still run.
  std::string closeAndUnloadOnUiThread(const std::shared_ptr<Vst3Processor>& processor);

  // Control thread: empty while the audio thread runs freely; else what is stuck
  // (a block running for over a second, or a stream left behind) and in which
  // plug-ins a processing call is right now.
  std::string audioStallText();
  // Control thread: logs "audio.thread.stuck" the first time a stall is seen.
  void noteAudioStall(const char* command);
  // Control thread, after a stream operation: a stream that is not started hands the audio side
  // back to the idle intake, unless its audio thread may still be inside a block.
  void settleAudioSide();
  // After shutdown: a thread is still inside plug-in or driver code (a stuck
  // plug-in UI thread, an audio thread stuck in a block, a device that blocked
  // in its open). The process must then end without running destructors.
  bool leftThreadsBehind() const;

  // The published playhead with its tick and the tempo map revision, as a JSON object.
  std::string transportStateJson();
  // True (and logged) when a seek lands within 80 ms of the playing position.
  bool skipNearSeek(std::int64_t targetSample, const char* command, IPC::CommandResult& reply);

  // Control thread: queues a new channel for the audio side; 0 when the ring is full.
  std::uint32_t addChannel(std::unique_ptr<PlaybackSource> source);
  // Control thread: frees what the audio thread handed back.
  void drainRetiredQueues();
  // Control thread, after every change of the channel registry: the live-input
  // source as the telemetry thread may read it.
  void publishLiveInputSource();
  // Any thread: the live-input channel's source (all 0 without one).
  VELMOR::AUDIO::PlaybackSourceDescriptor playbackSourceProvider() const;
  std::size_t channelLevelsProvider(std::uint32_t* words, std::size_t capacity) const;

  // The load of one plug-in onto a channel (the live-input channel when none is
  // given): checks on the control thread, prepares and loads on the plug-in UI
  // thread, publishes on the control thread. Never called on either of them.
  // `classId` empty: the module's first audio class that loads. A state given (one
  // plugin.state.get answered earlier) is what the new instance starts from.
  IPC::CommandResult loadPlugin(const std::string& path, const std::string& classId, std::uint32_t channelId,
                                bool hasChannelId, Vst3PluginState state = {});

  // What the first step of a load hands to the other two.
  struct PluginLoadContext {
    std::uint32_t channelId = 0;
    std::uint32_t sampleRate = 48000;
    std::uint32_t framesPerBuffer = 64;
    std::string classId;  // empty: the first audio class that loads
  };
  // Control thread: the target channel and the stream settings.
  IPC::CommandResult beginPluginLoadOnControl(const std::string& path, std::uint32_t channelId, bool hasChannelId,
                                              PluginLoadContext& context);
  // UI thread: prepare, then module and instance under the slow-load watchdog.
  bool loadPluginOnUiThread(const PluginLoadContext& context, const std::string& path, Vst3Processor& processor);
  // Control thread: instrument or effect, attach, register; a refusal unloads the
  // processor on the UI thread and lets it go.
  IPC::CommandResult publishLoadedPluginOnControl(const PluginLoadContext& context, const std::string& path,
                                                  std::shared_ptr<Vst3Processor> processor);
  // UI thread: the module of a load has loaded.
  void onPluginLoadStage(Vst3Processor::LoadStage stage, const std::string& path, std::int64_t startedAt);
  // From the environment at start-up (tests scale them down); read-only afterwards.
  SlowLoadThresholds slowLoadThresholds = kSlowLoadThresholds;

  // Control thread: the occupied registry slot at the index, or none (an index past
  // the end or an emptied slot: both read "Plugin index is out of range").
  HostedPlugin* occupiedHostedPlugin(std::uint32_t index);
  // Runs the processor's unload on the plug-in UI thread and waits for it. Empty
  // when it unloaded; else why not: it did not run in time (or the UI thread is
  // stuck or not running), or a processing call is still inside the plug-in. The
  // task holds its own reference, so a late unload still finds the processor alive.
  std::string unloadOnUiThread(const std::shared_ptr<Vst3Processor>& processor);
  struct ChannelRegistryEntry {
    std::uint32_t channelId = 0;
    Channel* channel = nullptr;
    std::uint8_t sourceType = 0;
  };
  // Control thread: the registry entry with a channel record for the id, or none.
  ChannelRegistryEntry* findChannelEntry(std::uint32_t channelId);

  // Members, in the order they are built.
  std::unique_ptr<PlatformAdapterIface> platformAdapter;
  std::unique_ptr<Stream> stream;
  ProcessingClient processingClient;
  Transport transport;
  Metronome metronome;
  MidiScheduleQueue midiScheduleQueue;
  // Owns the transport's playhead and the queue's stores while no stream runs.
  IdleIntake idleIntake{transport, midiScheduleQueue};
  MidiScheduleSubscriber midiScheduleSubscriber;
  TransportTelemetryPublisher telemetryPublisher;
  ControlExecutor controlExecutor;
  PluginUiHost pluginUiHost;
  PluginLoadExecutor pluginLoadExecutor;
  StreamConfig streamConfig;
  // Append-only: a slot's position is its plug-in index (see HostedPlugin).
  std::vector<HostedPlugin> hostedPlugins;
  std::unordered_map<std::uint32_t, BuiltinInstrumentIface*> fallbackInstruments;
  std::unordered_map<std::uint32_t, std::string> instrumentSpecs;
  ChannelCommandQueue channelCommandQueue;
  RetiredChannelQueue retiredChannelQueue;
  RetiredProcessorQueue retiredProcessorQueue;
  std::vector<ChannelRegistryEntry> channelRegistry;
  std::uint32_t nextChannelId = 1;
  std::uint32_t liveInputChannelId = 0;
  // What playbackSourceProvider answers: the telemetry thread never reads the
  // registry itself, which the control thread changes and whose records it frees.
  SeqLocked<VELMOR::AUDIO::PlaybackSourceDescriptor> liveInputSource;

 private:
  bool audioStallLogged_ = false;
  bool streamLeftBehind_ = false;
  bool shutDown_ = false;
};

// Why an unload refused: the audio thread has not left the plug-in's processing.
std::string stuckProcessingText(const std::string& pluginPath);

// The runtime commands in registration order, with their classes.
struct RuntimeCommandSpec {
  const char* name;
  IPC::CommandClass commandClass;
};
const std::vector<RuntimeCommandSpec>& runtimeCommandTable();

}  // namespace AUDIO_PROCESSING
