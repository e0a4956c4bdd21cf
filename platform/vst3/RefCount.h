#pragma once

// The reference count of Velmor's own VST3 objects. A plug-in may take and drop
// references from its own threads, so the count is atomic; it starts at 1, the
// creator's reference.

#include <atomic>

#include "Vst3Base.h"

namespace VELMOR::VST3 {

class RefCount {
 public:
  uint32 increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; at 0 the caller deletes the object.
  uint32 decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32 value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32> count_{1};
};

}  // namespace VELMOR::VST3
