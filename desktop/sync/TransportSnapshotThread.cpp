#include "sync/TransportSnapshotThread.h"

#include <pthread.h>

namespace velmor::sync {

TransportSnapshotThread::TransportSnapshotThread(ReaderHooks hooks)
    : thread_([hooks = std::move(hooks)](std::stop_token stop) mutable {
        pthread_setname_np(pthread_self(), "transport-snapsh");  // 15 bytes at most
        TransportSnapshotReader(std::move(hooks)).run(stop);
      }) {}

TransportSnapshotThread::~TransportSnapshotThread() { stop(); }

void TransportSnapshotThread::stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmor::sync
