#pragma once

#include <memory>
#include <utility>

#include "plugins/Vst3Processor.h"

namespace AUDIO_PROCESSING {

// The processor a plug-in UI task or an editor window works on. When its owners
// share it, the holder takes a reference of its own: a caller that stopped
// waiting for its task may let go of the processor while the task still waits
// in the queue or runs. A holder left with the last reference unloads the
// processor before freeing it; holders end on the UI thread, where unloads belong.
class HeldProcessor {
 public:
  explicit HeldProcessor(Vst3Processor& processor) : owner_(processor.weak_from_this().lock()), raw_(&processor) {}
  HeldProcessor(const HeldProcessor&) = default;
  HeldProcessor(HeldProcessor&&) noexcept = default;
  HeldProcessor& operator=(const HeldProcessor&) = delete;
  HeldProcessor& operator=(HeldProcessor&&) = delete;
  ~HeldProcessor() {
    if (owner_ && owner_.use_count() == 1 && owner_->isLoaded()) owner_->unload();
  }

  Vst3Processor& operator*() const { return *raw_; }
  Vst3Processor* get() const { return raw_; }

 private:
  std::shared_ptr<Vst3Processor> owner_;
  Vst3Processor* raw_;
};

}  // namespace AUDIO_PROCESSING
