#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/instruments/ProcessorIface.h"
#include "ipc/CrashRecord.h"
#include "plugins/Vst3Module.h"
#include "plugins/Vst3PluginInfo.h"
#include "plugins/Vst3PluginInstance.h"

namespace AUDIO_PROCESSING {

// How long a build or teardown waits for a processing call already inside the
// plug-in; the audio thread's device waits are bounded alike.
inline constexpr std::chrono::milliseconds kProcessingLeaveWait{1000};
inline constexpr std::size_t kCrashFieldsCapacity = 1536;

struct Vst3ProcessorDiagnostics {
  std::string path;
  bool prepared = false;
  bool loaded = false;
  bool enabled = true;
  double sampleRate = 0.0;
  std::int32_t maxBlockSize = 0;
  std::int32_t inputChannels = 0;
  std::int32_t outputChannels = 0;
  Vst3PluginInfo info;
};

// The channel processor of one VST3 plug-in: one module and one instance of it,
// the settings to build that instance with again at any time, and the enabled
// switch.
//
// Threads: the audio thread calls process, processEvents and setTempo; the
// plug-in UI thread loads, unloads and drives the editor; the control thread
// switches the enabled flag, reads diagnostics and may prepare again. Builds and
// teardowns never overlap a processing call: while one runs, processing calls do
// nothing, and a teardown waits until the calls already inside have left, at
// most kProcessingLeaveWait; a call that has not left by then (a plug-in stuck
// in process) makes the build refuse, with nothing changed. The audio thread
// never waits. Diagnostics are read only while no build runs (the engine's
// request loop orders the two).
//
// Owners share it (std::shared_ptr): a plug-in UI task whose caller gave up
// waiting takes its own reference, so the processor outlives that task.
class Vst3Processor final : public PluginProcessorIface, public std::enable_shared_from_this<Vst3Processor> {
 public:
  enum class LoadStage { ModuleLoaded = 0 };

  Vst3Processor() = default;
  // `label` names the plug-in in the texts of its failures (the path it was asked for).
  explicit Vst3Processor(std::string label) : label_(std::move(label)) {}
  // Releases instance and module without calling the plug-in's teardown; owners
  // unload on the plug-in UI thread first.
  ~Vst3Processor() override = default;
  Vst3Processor(const Vst3Processor&) = delete;
  Vst3Processor& operator=(const Vst3Processor&) = delete;

  void process(const AudioBufferView& buffer) override;
  void processEvents(const MidiEventView& events) override;
  void setTempo(double bpm) override;
  void setTransport(const ProcessorTransport& transport) override;
  bool isMidiEffect() const override { return midiEffect_.load(std::memory_order_acquire); }
  // What the plug-in sent this block; a MIDI effect that did not process (disabled,
  // or being rebuilt) passes the channel's events on unchanged.
  MidiEventView forwardedEvents() const override;
  // Invalid values (rate not above 0, a count below 1) change nothing and give
  // false. The same settings on a loaded processor keep its instance.
  bool prepare(double sampleRate, std::int32_t maxBlockSize, std::int32_t inputChannels,
               std::int32_t outputChannels) override;
  // Rebuilds the instance; see rebuild().
  void reset() override { rebuild(); }
  bool isLoaded() const override;

  // Unloads, then loads the module at `path` and, when prepared, builds the
  // instance of the audio class `classId` (empty: the first one that loads); every
  // rebuild makes the same class. `onStage` (may be empty) hears once that the
  // module is loaded.
  bool load(const std::string& path, const std::function<void(LoadStage)>& onStage, const std::string& classId = {});
  // Tears the instance down and lets the module go; settings and the enabled flag
  // stay. False, with everything left as it was, when a processing call did not
  // leave in time.
  bool unload();
  // With a module and settings: a new instance (its result); without a module
  // false; with a module but no settings true, and nothing changes.
  bool rebuild();
  // Builds the instance from the module with the stored settings.
  bool setupInstance();
  // The plug-in state the next build starts from (one saved by an earlier
  // engine, say). Builds for new settings keep the state of the instance they
  // replace by themselves.
  void restoreOnNextBuild(Vst3PluginState state) { pendingState_ = std::move(state); }

  const std::string& label() const { return label_; }
  // A processing call is inside the plug-in right now.
  bool processingInside() const { return inFlight_.load(std::memory_order_seq_cst) != 0; }
  // The last build refused because a processing call did not leave in time.
  bool processingStuck() const { return processingStuck_.load(std::memory_order_relaxed); }
  // The record the crash handler writes when a processing call of this
  // processor faults: JSON object members, made once at publish time, before the
  // processor reaches the audio thread. Plug-in UI or control thread.
  void setCrashFields(const std::string& fields);

  void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  Vst3ProcessorDiagnostics diagnostics() const;

  // Editor operations, plug-in UI thread; the parent is an X11 window id.
  bool openEditor(void* parentWindow);
  void closeEditor();
  void resizeEditor(std::int32_t width, std::int32_t height, std::int32_t& outWidth, std::int32_t& outHeight);
  void setEditorContentScale(double scale);
  void flushControllerUpdatesOnUiThread();

  // The instance itself, for the editor windows and for tests.
  Vst3PluginInstance& instance() { return instance_; }

 private:
  // Marks a build or teardown for its lifetime; the outermost one waits for the
  // processing calls already inside to leave.
  class BuildScope;
  // Counts one processing call in; false when a build runs and the call must do nothing.
  bool enterProcessing() const;
  void leaveProcessing() const;
  void unloadAll();
  // Reads the loaded instance's state into pendingState_ before a rebuild lets it go.
  void keepInstanceState();

  Vst3Module module_;
  Vst3PluginInstance instance_;
  const std::string label_;
  std::string path_;
  double sampleRate_ = 0.0;
  std::int32_t maxBlockSize_ = 0;
  std::int32_t inputChannels_ = 0;
  std::int32_t outputChannels_ = 0;
  bool prepared_ = false;
  Vst3PluginState pendingState_;
  std::atomic<bool> enabled_{true};

  std::atomic<bool> building_{false};
  mutable std::atomic<std::int32_t> inFlight_{0};
  // Nesting of build scopes on the one thread that builds, and whether the
  // outermost one got in.
  int buildDepth_ = 0;
  bool buildEntered_ = false;
  std::atomic<bool> processingStuck_{false};
  // Whether the instance is a MIDI effect; written by builds, read by the audio thread.
  std::atomic<bool> midiEffect_{false};
  // Audio thread: this block's events as given, and whether the instance processed them.
  MidiEventView blockEvents_;
  bool processedBlock_ = false;
  // Written before the processor is handed to the audio thread (the channel
  // ring's hand-over orders it), read there and by the crash handler.
  char crashFields_[kCrashFieldsCapacity] = {};
  IPC::CrashContext crashContext_;
};

}  // namespace AUDIO_PROCESSING
