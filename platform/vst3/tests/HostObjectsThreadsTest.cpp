// Plug-ins take and drop references to host objects from their own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vst3/HostContext.h"
#include "vst3/HostMessage.h"
#include "vst3/MemoryStream.h"

using namespace VELMOR::VST3;

namespace {

// Takes and drops `rounds` references on each of `threads` threads at once;
// answers the count left afterwards.
template <typename T>
uint32 countAfterConcurrentReferences(T* object, int threads, int rounds) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([object, rounds] {
      for (int i = 0; i < rounds; ++i) {
        object->addRef();
        object->release();
      }
    });
  }
  for (auto& worker : workers) worker.join();
  object->addRef();
  return object->release();
}

}  // namespace

TEST(HostObjectThreads, ReferencesTakenOnManyThreadsAllCount) {
  auto context = HostContext::create();
  auto message = HostMessage::create();
  auto stream = MemoryStream::create();
  EXPECT_EQ(countAfterConcurrentReferences(context.get(), 4, 20000), 1u);
  EXPECT_EQ(countAfterConcurrentReferences(message.get(), 4, 20000), 1u);
  EXPECT_EQ(countAfterConcurrentReferences(message->getAttributes(), 4, 20000), 1u);
  EXPECT_EQ(countAfterConcurrentReferences(static_cast<IBStream*>(stream.get()), 4, 20000), 1u);
}

TEST(HostObjectThreads, TheLastReleaseOnAnyThreadEndsTheObjectOnce) {
  // Each thread holds one reference and drops it; exactly one of them ends the
  // message (ASan reports a second delete, TSan an unordered one).
  for (int round = 0; round < 200; ++round) {
    IMessage* message = HostMessage::create().detach();
    constexpr int kThreads = 4;
    for (int t = 1; t < kThreads; ++t) message->addRef();
    std::vector<std::thread> workers;
    std::atomic<int> zeros{0};
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([message, &zeros] {
        if (message->release() == 0) ++zeros;
      });
    }
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(zeros.load(), 1);
  }
}
