#pragma once

// The private state of a Vst3PluginInstance, shared by the files that implement
// its load, set-up and state copy.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/instruments/ProcessorIface.h"
#include "plugins/ParameterChangeTransfer.h"
#include "plugins/Vst3ConnectionProxy.h"
#include "plugins/PluginCallGuard.h"
#include "plugins/PluginUiRunLoop.h"
#include "plugins/UiEventSources.h"
#include "plugins/Vst3EditorFrame.h"
#include "plugins/Vst3EventList.h"
#include "plugins/Vst3HostLimits.h"
#include "plugins/Vst3ParameterChanges.h"
#include "plugins/Vst3PluginInstance.h"
#include "plugins/Vst3Ref.h"
#include "vst3/Vst3Controller.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3View.h"

namespace AUDIO_PROCESSING {

using VELMOR::VST3::int32;

struct Vst3PluginInstance::Impl {
  Vst3Module* sourceModule = nullptr;
  Vst3Ref<VELMOR::VST3::FUnknown> hostContext;
  Vst3Ref<VELMOR::VST3::IComponent> component;
  Vst3Ref<VELMOR::VST3::IAudioProcessor> audioProcessor;
  Vst3Ref<VELMOR::VST3::IEditController> controller;
  Vst3Ref<VELMOR::VST3::IConnectionPoint> componentConnection;
  Vst3Ref<VELMOR::VST3::IConnectionPoint> controllerConnection;
  // The proxies each side was connected to (component to controller, and back).
  VELMOR::VST3::Ref<Vst3ConnectionProxy> toController;
  VELMOR::VST3::Ref<Vst3ConnectionProxy> toComponent;
  bool controllerIsSeparate = false;
  Vst3Ref<VELMOR::VST3::IPlugView> editorView;
  Vst3Ref<EditorFrame> editorFrame;
  std::uintptr_t editorParent = 0;  // the X11 window the view is attached to
  Vst3Ref<VELMOR::VST3::IPlugViewContentScaleSupport> contentScaleSupport;
  // The run loop this instance lends its plug-in; made with the host context.
  Vst3Ref<PluginUiRunLoop> runLoop;
  Vst3Ref<VELMOR::VST3::IComponentHandler> componentHandler;
  // Editor edits for the audio thread, and the processor's output changes for the UI thread.
  ParameterChangeTransfer inputTransfer;
  ParameterChangeTransfer outputTransfer;
  std::atomic<int32> pendingRestartFlags{0};
  // The UI thread's sources the controller updates timer runs in, while it does.
  std::weak_ptr<UiEventSources> updatesTimerSources;
  // One flush's changes, newest value per parameter; kept to spare allocations.
  std::vector<ParameterChangeTransfer::Change> flushedChanges;
  // Given to the objects of the next load (see keepStateForNextLoad).
  Vst3PluginState stateForLoad;
  VELMOR::VST3::ProcessContext blockContext{};
  bool isInstrument = false;
  double contentScale = 1.0;

  std::string plugin;
  std::string vendor;
  std::string classId;  // the hosted class, in the scanner's text form
  std::string pluginVersion;
  std::string pluginCategory;
  std::string categoryBuses;
  std::string categoryReason;
  bool categoryOverrode = false;
  std::string lastError;

  int32 inputBusCount = 0;
  int32 outputBusCount = 0;
  int32 inputBus0Channels = 0;
  int32 outputBus0Channels = 0;
  int32 latencySamples = 0;

  int32 activeInputBusCount = 0;
  int32 activeOutputBusCount = 0;
  int32 totalInputChannels = 0;
  int32 totalOutputChannels = 0;
  std::vector<int32> inputBusChannels;
  std::vector<int32> outputBusChannels;
  std::vector<int32> inputChannelOffsets;
  std::vector<int32> outputChannelOffsets;

  // Written by the audio thread while info() may read them.
  std::atomic<std::uint64_t> processCalls{0};
  std::atomic<std::uint64_t> processErrors{0};
  std::atomic<int32> lastResult{0};
  std::atomic<std::uint64_t> midiEventsFed{0};
  std::atomic<float> inputPeakCh0{0.0f};
  std::atomic<float> inputPeakCh1{0.0f};
  std::atomic<float> outputPeakCh0{0.0f};
  std::atomic<float> outputPeakCh1{0.0f};

  bool loaded = false;
  bool componentActive = false;
  bool processing = false;

  double sampleRate = 0.0;
  int32 maxBlockSize = 0;
  int32 inputChannels = 0;
  int32 outputChannels = 0;
  double tempoBpm = kDefaultTempoBpm;

  std::vector<std::vector<float*>> inputBusPointers;
  std::vector<std::vector<float*>> outputBusPointers;
  std::vector<VELMOR::VST3::AudioBusBuffers> busBuffers;
  std::vector<std::vector<float>> inputScratch;
  std::vector<std::vector<float>> outputScratch;

  // Block processing, all sized at construction.
  Vst3EventList eventList;
  // The events of one part of a block longer than the set-up's largest block.
  Vst3EventList subBlockEvents;
  Vst3ParameterChanges inputChanges;
  Vst3ParameterChanges outputChanges;

  // Event buses, and what the plug-in sends on its event outputs each block.
  int32 eventInputBusCount = 0;
  int32 eventOutputBusCount = 0;
  // Events in, events out, no audio bus: a MIDI effect (set by set-up).
  bool midiEffect = false;
  Vst3EventList outputEvents;
  // The block's schedule events as processEvents was given them: a MIDI effect
  // passes on what it is not sent (controllers, markers) around itself.
  const MidiScheduleEvent* blockInput = nullptr;
  std::uint32_t blockInputCount = 0;
  std::int64_t blockStartSample = 0;
  // What the next processor in the chain gets this block.
  std::array<MidiScheduleEvent, kMaxBlockNoteEvents> forwarded{};
  std::uint32_t forwardedCount = 0;
  // The part of a long block being processed is its last.
  bool lastPartOfBlock = true;
  // The transport of the block, for the process context.
  ProcessorTransport transport;
  bool transportKnown = false;
};

// Runs a piece of the instance's work that calls into the plug-in. When the
// plug-in throws, lastError says what it said (a failure already noted stays
// when `keepEarlier` is set) and the answer is `onThrow`.
template <typename Result, typename Call>
Result shielded(Vst3PluginInstance::Impl& d, const char* stage, Result onThrow, Call&& call, bool keepEarlier = false) {
  Result result = onThrow;
  std::string thrown;
  if (callIntoPlugin([&] { result = call(); }, thrown)) return result;
  if (!keepEarlier || d.lastError.empty()) {
    d.lastError = std::string("Plugin threw an exception while ") + stage + ": " + thrown;
  }
  return onThrow;
}

template <typename Call>
void shieldedVoid(Vst3PluginInstance::Impl& d, const char* stage, Call&& call, bool keepEarlier = false) {
  shielded(
      d, stage, false,
      [&] {
        call();
        return true;
      },
      keepEarlier);
}

}  // namespace AUDIO_PROCESSING
