/*
 * Runs one plug-in instance for the audio thread while other calls load, prepare, rebuild or
 * unload it. Audio-side calls count themselves in and skip their work when a build is under way; a
 * build raises a flag and waits, for a bounded time, until that count is zero before it touches
 * the instance. Loading takes the module first and the instance second, and the instance is made
 * only once prepare has supplied the settings. Settings and saved state outlive an instance, so a
 * rebuilt one can start from them.
 */
#include "plugins/Vst3Processor.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace AUDIO_PROCESSING {

// Keeps processing calls out of the instance for as long as it lives. Scopes nest: load holds one
// while setupInstance opens another, and only the outermost raises the flag, waits and lowers it.
// Whoever opens one must check entered() before changing the instance.
class Vst3Processor::BuildScope {
 public:
  explicit BuildScope(Vst3Processor& owner) : owner_(owner) {
    if (owner_.buildDepth_++ > 0) {
      // An inner scope takes over the outer one's answer instead of waiting again.
      entered_ = owner_.buildEntered_;
      return;
    }
    // Sequentially consistent on both sides: either the audio thread sees the
    // flag and skips, or this thread sees its call counted and waits for it.
    owner_.building_.store(true, std::memory_order_seq_cst);
    entered_ = waitForProcessingToLeave();
    owner_.buildEntered_ = entered_;
    owner_.processingStuck_.store(!entered_, std::memory_order_relaxed);
    // Nothing is built after all: processing goes on with the instance it has.
    if (!entered_) owner_.building_.store(false, std::memory_order_release);
  }
  ~BuildScope() {
    if (--owner_.buildDepth_ > 0) return;
    // The release pairs with the load in enterProcessing: an audio thread that sees the flag down
    // also sees the finished instance.
    owner_.building_.store(false, std::memory_order_release);
  }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;

  // False when a processing call stayed inside the plug-in past the wait.
  bool entered() const { return entered_; }

 private:
  bool waitForProcessingToLeave() const {
    // A block takes microseconds: yield first, then sleep in small steps, so a
    // plug-in stuck in process costs this thread no more than the bounded wait.
    const auto until = std::chrono::steady_clock::now() + kProcessingLeaveWait;
    for (int spins = 0; owner_.inFlight_.load(std::memory_order_seq_cst) != 0; ++spins) {
      if (std::chrono::steady_clock::now() >= until) return false;
      if (spins < 1000) {
        sched_yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    return true;
  }

  Vst3Processor& owner_;
  bool entered_ = false;
};

void Vst3Processor::setCrashFields(const std::string& fields) {
  // Longer text is cut to the buffer. No terminating zero is written, so the context carries the
  // length.
  const std::size_t length = std::min(fields.size(), sizeof crashFields_);
  std::memcpy(crashFields_, fields.data(), length);
  crashContext_ = IPC::CrashContext{crashFields_, length};
}

// Counts first and looks at the flag second; the other way round, a build could read a zero count
// just before this call went in. On false the count is already taken back, so leaveProcessing
// belongs only after true.
bool Vst3Processor::enterProcessing() const {
  inFlight_.fetch_add(1, std::memory_order_seq_cst);
  if (!building_.load(std::memory_order_seq_cst)) return true;
  inFlight_.fetch_sub(1, std::memory_order_release);
  return false;
}

void Vst3Processor::leaveProcessing() const { inFlight_.fetch_sub(1, std::memory_order_release); }

// Each processing call names this plug-in to the crash handler while it runs.
void Vst3Processor::process(const AudioBufferView& buffer) {
  // Cleared before any early return, so that forwardedEvents does not offer an earlier block's
  // output for a block that was skipped.
  processedBlock_ = false;
  if (!enabled_.load(std::memory_order_relaxed) || !enterProcessing()) return;
  {
    const IPC::CrashContextScope naming(&crashContext_);
    if (instance_.isLoaded()) processedBlock_ = instance_.process(buffer);
  }
  leaveProcessing();
}

// When the plug-in did not process the block, a MIDI effect hands on the events it was given, so
// that bypassing it does not silence what follows in the chain. Any other plug-in forwards nothing
// then.
MidiEventView Vst3Processor::forwardedEvents() const {
  if (processedBlock_) return instance_.forwardedEvents();
  return isMidiEffect() ? blockEvents_ : MidiEventView{};
}

void Vst3Processor::setTransport(const ProcessorTransport& transport) {
  if (!enterProcessing()) return;
  if (instance_.isLoaded()) instance_.setTransport(transport);
  leaveProcessing();
}

void Vst3Processor::processEvents(const MidiEventView& events) {
  // Kept even when the plug-in is disabled or being built, since forwardedEvents needs them in
  // just that case.
  blockEvents_ = events;
  if (!enabled_.load(std::memory_order_relaxed) || !enterProcessing()) return;
  {
    const IPC::CrashContextScope naming(&crashContext_);
    if (instance_.isLoaded()) instance_.processEvents(events);
  }
  leaveProcessing();
}

// Does not look at enabled_, so a disabled plug-in still follows the tempo. A call that meets a
// build is dropped, not delayed.
void Vst3Processor::setTempo(double bpm) {
  if (!enterProcessing()) return;
  {
    const IPC::CrashContextScope naming(&crashContext_);
    if (instance_.isLoaded()) instance_.setTempo(bpm);
  }
  leaveProcessing();
}

bool Vst3Processor::isLoaded() const { return instance_.isLoaded(); }

bool Vst3Processor::prepare(double sampleRate, std::int32_t maxBlockSize, std::int32_t inputChannels,
                            std::int32_t outputChannels) {
  // Written as a negation so that a NaN sample rate is refused too.
  if (!(sampleRate > 0.0) || maxBlockSize < 1 || inputChannels < 1 || outputChannels < 1) return false;
  // Rebuilding for the settings it already runs at would throw away the user's
  // parameter values for nothing.
  if (prepared_ && instance_.isLoaded() && sampleRate == sampleRate_ && maxBlockSize == maxBlockSize_ &&
      inputChannels == inputChannels_ && outputChannels == outputChannels_) {
    return true;
  }
  BuildScope scope(*this);
  if (!scope.entered()) return false;
  sampleRate_ = sampleRate;
  maxBlockSize_ = maxBlockSize;
  inputChannels_ = inputChannels;
  outputChannels_ = outputChannels;
  prepared_ = true;
  // With no module yet the settings are only remembered; a later load builds the instance from
  // them.
  if (!module_.isLoaded()) return true;
  // The state has to be read before unload, while the instance can still be asked for it.
  keepInstanceState();
  instance_.unload();
  return setupInstance();
}

// Replaces whatever was loaded. True before the first prepare means only that the module is in;
// the instance follows with prepare. If set-up fails, the module goes as well, so no half-loaded
// plug-in remains.
bool Vst3Processor::load(const std::string& path, const std::function<void(LoadStage)>& onStage,
                         const std::string& classId) {
  BuildScope scope(*this);
  if (!scope.entered()) return false;
  unloadAll();
  if (path.empty() || !module_.load(path, classId)) {
    // A state waiting for this plug-in must not reach the next one loaded.
    pendingState_ = {};
    return false;
  }
  path_ = module_.path();
  if (onStage) onStage(LoadStage::ModuleLoaded);
  if (!prepared_) return true;
  if (setupInstance()) return true;
  unloadAll();
  return false;
}

bool Vst3Processor::unload() {
  BuildScope scope(*this);
  if (!scope.entered()) return false;
  unloadAll();
  return true;
}

// The instance goes before the module, because its objects run code that lives in the module.
// Callers hold a BuildScope. pendingState_ is left alone, so a state set aside before a load
// survives to setupInstance.
void Vst3Processor::unloadAll() {
  instance_.unload();
  midiEffect_.store(false, std::memory_order_release);
  module_.unload();
  path_.clear();
}

// Before prepare there is nothing to rebuild, which counts as success; without a module it is a
// failure.
bool Vst3Processor::rebuild() {
  if (!module_.isLoaded()) return false;
  if (!prepared_) return true;
  BuildScope scope(*this);
  if (!scope.entered()) return false;
  keepInstanceState();
  instance_.unload();
  return setupInstance();
}

// If there is no loaded instance or saving fails, a state already waiting stays as it was.
void Vst3Processor::keepInstanceState() {
  Vst3PluginState state;
  if (instance_.isLoaded() && instance_.saveState(state)) pendingState_ = std::move(state);
}

bool Vst3Processor::setupInstance() {
  if (!module_.isLoaded() || !prepared_) return false;
  BuildScope scope(*this);
  if (!scope.entered()) return false;
  // The exchange empties pendingState_, so a state is handed over once and not again at a later
  // build.
  if (!pendingState_.empty()) instance_.keepStateForNextLoad(std::exchange(pendingState_, {}));
  const bool loaded = instance_.load(module_, sampleRate_, maxBlockSize_, inputChannels_, outputChannels_);
  // Kept apart from the instance as an atomic, and set to false when the load fails.
  midiEffect_.store(loaded && instance_.isMidiEffect(), std::memory_order_release);
  return loaded;
}

// The settings are the last ones prepare took on, whether or not an instance came of them.
Vst3ProcessorDiagnostics Vst3Processor::diagnostics() const {
  Vst3ProcessorDiagnostics out;
  out.path = path_;
  out.prepared = prepared_;
  out.loaded = instance_.isLoaded();
  out.enabled = enabled_.load(std::memory_order_relaxed);
  out.sampleRate = sampleRate_;
  out.maxBlockSize = maxBlockSize_;
  out.inputChannels = inputChannels_;
  out.outputChannels = outputChannels_;
  out.info = instance_.info();
  // A module that did not load leaves no instance to say why.
  if (out.info.lastError.empty()) out.info.lastError = module_.lastError();
  return out;
}

// Goes straight to the instance without raising the build flag, so opening a window does not make
// the audio thread skip blocks.
bool Vst3Processor::openEditor(void* parentWindow) { return instance_.openEditor(parentWindow); }

void Vst3Processor::closeEditor() { instance_.closeEditor(); }

void Vst3Processor::resizeEditor(std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                                 std::int32_t& outHeight) {
  instance_.resizeEditor(width, height, &outWidth, &outHeight);
}

void Vst3Processor::setEditorContentScale(double scale) { instance_.setEditorContentScale(scale); }

void Vst3Processor::flushControllerUpdatesOnUiThread() { instance_.flushControllerUpdatesOnUiThread(); }

}  // namespace AUDIO_PROCESSING
