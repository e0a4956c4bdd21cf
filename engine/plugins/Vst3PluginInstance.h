#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Vst3PluginInfo.h"
#include "plugins/Vst3PluginState.h"
#include "plugins/Vst3Ref.h"
#include "plugins/Vst3ProcessingLayout.h"
#include "vst3/Vst3Module.h"
#include "vst3/Vst3Controller.h"
#include "vst3/Vst3Processor.h"

namespace AUDIO_PROCESSING {

class Vst3Module;
class AudioBufferView;
struct MidiEventView;
struct ProcessorTransport;

// The speaker arrangement offered for a bus of `channels` channels (`requested`
// when the bus reports none): the usual layout up to eight, stereo beyond.
VELMOR::VST3::SpeakerArrangement speakerArrangementForChannels(std::int32_t channels, std::int32_t requested);

// One parameter as the controller lists it, with the controller's value now.
struct Vst3ParameterReading {
  VELMOR::VST3::ParamID id = 0;
  std::string title;
  double normalized = 0.0;
  double plain = 0.0;
  bool readOnly = false;
};

// The live objects made from one audio class of a loaded module: component,
// audio processor, edit controller and their connection. Failures are recorded
// in info().lastError, never thrown. The instance has no lock: its owner loads,
// sets up and unloads it on one thread at a time, and keeps the module loaded
// while the instance is.
class Vst3PluginInstance {
 public:
  Vst3PluginInstance();
  // Releases what is still held without calling the plug-in; owners unload first.
  ~Vst3PluginInstance();
  Vst3PluginInstance(const Vst3PluginInstance&) = delete;
  Vst3PluginInstance& operator=(const Vst3PluginInstance&) = delete;

  // Unloads, then loads the module's first usable audio class, classifies it and
  // sets it up for processing at these settings. False leaves the instance empty.
  bool load(Vst3Module& module, double sampleRate, std::int32_t maxBlockSize, std::int32_t inputChannels,
            std::int32_t outputChannels);
  // The orderly teardown; harmless on an empty instance.
  void unload();
  bool isLoaded() const;
  Vst3PluginInfo info() const;
  Vst3ProcessingLayout processingLayout() const;

  // The last step of load: bus layout, activation, real-time 32-bit set-up and
  // the buffers of block processing. On false lastError says why.
  bool setupProcessor(double sampleRate, std::int32_t maxBlockSize, std::int32_t inputChannels,
                      std::int32_t outputChannels);
  // The plug-in-facing part of unload: deactivate, terminate, release.
  void releasePlugin();
  // Copies the component's state into the controller, so the controller shows
  // what the component holds.
  void syncControllerState();
  // Reads the component's state and the controller's own into `out`. False
  // (and `out` untouched) when the component gives none or too much.
  bool saveState(Vst3PluginState& out);
  // Gives the component its state back, then the controller the component's
  // state and its own. False when the component refused its part.
  bool restoreState(const Vst3PluginState& state);
  // The state the next load gives its new objects before their set-up, so the
  // plug-in starts processing with it. Taken by that load, whatever its outcome.
  void keepStateForNextLoad(Vst3PluginState state);
  // Plug-in UI thread. Attaches the editor view to the X11 window `parent`.
  bool openEditor(void* parent);
  void closeEditor();
  // The view takes width x height as far as it can; the size it took goes to the outputs (may be null).
  void resizeEditor(std::int32_t width, std::int32_t height, std::int32_t* outWidth, std::int32_t* outHeight);
  void setEditorContentScale(double scale);

  // Audio thread. The block's note events for the next process call.
  void processEvents(const MidiEventView& events);
  // Audio thread. True when the plug-in processed the block and its output
  // replaced the buffer's; otherwise the buffer keeps what it held.
  bool process(const AudioBufferView& buffer);
  // Audio thread. Only a tempo above 0 is taken.
  void setTempo(double bpm);
  // Audio thread. The transport the next process call's context is filled from.
  void setTransport(const ProcessorTransport& transport);
  // Events in, events out and no audio bus (a MIDI effect); false while not loaded.
  bool isMidiEffect() const;
  // Audio thread, after process: the events for the next processor of the chain
  // (the plug-in's output notes; for a MIDI effect also the block's other events).
  MidiEventView forwardedEvents() const;

  // Gives the controller the host's component handler (made at the first call),
  // so the editor's edits reach the processor. False without a controller.
  bool installComponentHandler();
  // The edit controller while loaded, or null: for whoever shows or reads the
  // plug-in's parameters on the plug-in UI thread (tests among them).
  VELMOR::VST3::IEditController* editController() const;
  // The handler the controller was given, or null.
  VELMOR::VST3::IComponentHandler* componentHandler() const;
  // Plug-in UI thread: the processor's output changes to the controller, then a
  // controller state copy when the plug-in asked for a restart.
  void flushControllerUpdatesOnUiThread();
  // Plug-in UI thread: runs that flush on the thread's loop every
  // kControllerUpdateInterval until stopped (at unload). Without a UI thread
  // (the caller is none) nothing runs.
  void startControllerUpdates();
  void stopControllerUpdates();
  // Plug-in UI thread: every parameter of the controller (none without one).
  std::vector<Vst3ParameterReading> readParameters();
  // Plug-in UI thread: the messages component and controller sent each other
  // from other threads, handed on now.
  void deliverQueuedMessages();

  struct Impl;

 private:
  bool loadComponent();
  bool ensureHostContext();
  bool loadClass(const VELMOR::VST3::ClassInfo& cls);
  Vst3Ref<VELMOR::VST3::IEditController> separateController(VELMOR::VST3::IPluginFactory* factory,
                                                            const Vst3Ref<VELMOR::VST3::IComponent>& component);
  void classify(const VELMOR::VST3::ClassInfo& cls);
  void connectComponents();
  void disconnectComponents();
  void resetAfterRelease();
  bool processSubBlock(const AudioBufferView& buffer, std::int32_t start, std::int32_t frames,
                       VELMOR::VST3::IEventList* events, float peaks[4]);

  std::unique_ptr<Impl> impl_;
};

}  // namespace AUDIO_PROCESSING
