/*
 * Keeps one plug-in module and its instance, and lets them be replaced while audio keeps running.
 * Audio calls count themselves in inFlight_ and skip their work when building_ is set; a
 * BuildScope sets that flag and waits for the count to reach zero before anything is changed.
 * Loading and preparing may come in either order: the instance is built once both a module and
 * settings are present. Editor calls go straight to the instance without this handshake.
 */
#include "Plugins/Vst3Processor.h"

#include <sched.h>

namespace AUDIO_PROCESSING {

// Shuts audio calls out for as long as the outermost scope lives. It does not shut out a second
// builder, which would pass straight through as a nested scope, so callers must run the building
// methods one at a time.
class Vst3Processor::BuildScope {
 public:
  explicit BuildScope(Vst3Processor& owner) : owner_(owner) {
    // In load, the scope takes the depth to 1 and the one inside setupInstance to 2; only the
    // first raises the flag and waits.
    if (owner_.buildDepth_++ > 0) return;
    // Sequentially consistent on both sides: either the audio thread sees the
    // flag and skips, or this thread sees its call counted and waits for it.
    owner_.building_.store(true, std::memory_order_seq_cst);
    while (owner_.inFlight_.load(std::memory_order_seq_cst) != 0) sched_yield();
  }
  ~BuildScope() {
    // Leaving setupInstance brings the depth from 2 back to 1, so the flag stays up until load
    // itself is done.
    if (--owner_.buildDepth_ > 0) return;
    // The release order makes the rebuilt instance visible to the audio call that next reads
    // false.
    owner_.building_.store(false, std::memory_order_release);
  }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;

 private:
  Vst3Processor& owner_;
};

// Counting comes before the test; the other way round, a builder could see zero and start between
// the two. After true the caller owes one leaveProcessing; false has already taken its count back.
bool Vst3Processor::enterProcessing() const {
  inFlight_.fetch_add(1, std::memory_order_seq_cst);
  if (!building_.load(std::memory_order_seq_cst)) return true;
  inFlight_.fetch_sub(1, std::memory_order_release);
  return false;
}

void Vst3Processor::leaveProcessing() const { inFlight_.fetch_sub(1, std::memory_order_release); }

void Vst3Processor::process(const AudioBufferView& buffer) {
  // A disabled processor is never counted, so returning here leaves nothing to undo. The audio
  // thread does not wait for a build, it just skips the block.
  if (!enabled_.load(std::memory_order_relaxed) || !enterProcessing()) return;
  if (instance_.isLoaded()) instance_.process(buffer);
  leaveProcessing();
}

void Vst3Processor::processEvents(const MidiEventView& events) {
  if (!enabled_.load(std::memory_order_relaxed) || !enterProcessing()) return;
  if (instance_.isLoaded()) instance_.processEvents(events);
  leaveProcessing();
}

void Vst3Processor::setTempo(double bpm) {
  if (!enterProcessing()) return;
  if (instance_.isLoaded()) instance_.setTempo(bpm);
  leaveProcessing();
}

bool Vst3Processor::isLoaded() const { return instance_.isLoaded(); }

bool Vst3Processor::prepare(double sampleRate, std::int32_t maxBlockSize, std::int32_t inputChannels,
                            std::int32_t outputChannels) {
  // The negated comparison also turns away a NaN sample rate. A refused call leaves the earlier
  // settings untouched.
  if (!(sampleRate > 0.0) || maxBlockSize < 1 || inputChannels < 1 || outputChannels < 1) return false;
  // Rebuilding for the settings it already runs at would throw away the user's
  // parameter values for nothing.
  if (prepared_ && instance_.isLoaded() && sampleRate == sampleRate_ && maxBlockSize == maxBlockSize_ &&
      inputChannels == inputChannels_ && outputChannels == outputChannels_) {
    return true;
  }
  BuildScope scope(*this);
  sampleRate_ = sampleRate;
  maxBlockSize_ = maxBlockSize;
  inputChannels_ = inputChannels;
  outputChannels_ = outputChannels;
  prepared_ = true;
  // Without a module the settings are simply kept, and a later load builds from them.
  if (!module_.isLoaded()) return true;
  instance_.unload();
  return setupInstance();
}

// The old plug-in goes first, even if the new one then fails to load. Before prepare, true means
// only that the module is loaded. `onStage` runs inside the scope, so audio is skipped meanwhile.
bool Vst3Processor::load(const std::string& path, const std::function<void(LoadStage)>& onStage) {
  BuildScope scope(*this);
  unloadAll();
  if (path.empty()) return false;
  if (!module_.load(path)) return false;
  path_ = module_.path();
  if (onStage) onStage(LoadStage::ModuleLoaded);
  if (!prepared_) return true;
  if (setupInstance()) return true;
  unloadAll();
  return false;
}

void Vst3Processor::unload() {
  BuildScope scope(*this);
  unloadAll();
}

void Vst3Processor::unloadAll() {
  // The instance runs code from the module, so it has to go first.
  instance_.unload();
  module_.unload();
  path_.clear();
}

bool Vst3Processor::rebuild() {
  if (!module_.isLoaded()) return false;
  if (!prepared_) return true;
  BuildScope scope(*this);
  instance_.unload();
  return setupInstance();
}

bool Vst3Processor::setupInstance() {
  if (!module_.isLoaded() || !prepared_) return false;
  BuildScope scope(*this);
  return instance_.load(module_, sampleRate_, maxBlockSize_, inputChannels_, outputChannels_);
}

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
  return out;
}

bool Vst3Processor::openEditor(void* parentWindow) { return instance_.openEditor(parentWindow); }

void Vst3Processor::closeEditor() { instance_.closeEditor(); }

void Vst3Processor::resizeEditor(std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                                 std::int32_t& outHeight) {
  instance_.resizeEditor(width, height, &outWidth, &outHeight);
}

void Vst3Processor::setEditorContentScale(double scale) { instance_.setEditorContentScale(scale); }

void Vst3Processor::flushControllerUpdatesOnUiThread() { instance_.flushControllerUpdatesOnUiThread(); }

}  // namespace AUDIO_PROCESSING
