#pragma once

#include <thread>

#include "sync/TransportSnapshotReader.h"

namespace velmor::sync {

// The snapshot reader on a thread of its own, named "transport-snapsh", from
// construction until stop(). What `deliver` reaches must outlive the thread:
// stop() (the destructor too) asks the reader to end, cuts its wait short and
// joins it, so once it has returned nothing is delivered any more.
class TransportSnapshotThread {
 public:
  // Throws std::system_error when the thread cannot start.
  explicit TransportSnapshotThread(ReaderHooks hooks);
  ~TransportSnapshotThread();
  TransportSnapshotThread(const TransportSnapshotThread&) = delete;
  TransportSnapshotThread& operator=(const TransportSnapshotThread&) = delete;

  void stop();

 private:
  std::jthread thread_;
};

}  // namespace velmor::sync
