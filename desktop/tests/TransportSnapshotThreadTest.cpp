// The snapshot reader on its own thread, as the application runs it, and its stop
// at exit: whether it still waits for the engine's service or follows a publishing
// engine, it ends, lets its subscription go and delivers nothing more, while the
// engine publishes on and what it delivered to (the application) is gone.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "EngineManagerFixture.h"
#include "sync/TransportSnapshotThread.h"

using namespace VELMOR::TEST;
namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;

namespace {

// What the windows are to the reader: they count its events until they are gone.
class Pages {
 public:
  void take() {
    std::lock_guard lock(mutex_);
    ++received_;
  }
  std::size_t received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::size_t received_ = 0;
};

// The engine's side of the telemetry service, publishing from the test's thread.
struct Engine {
  explicit Engine(const SHM::Config& config) : node(SHM::Node::create(config).take()) {
    const SHM::ServiceId id{F::kTransportTelemetryService, F::kTransportSnapshotTypeName, F::kTransportSnapshotSize,
                            F::kTransportSnapshotAlignment};
    service.emplace(SHM::Service::openOrCreate(node, id).take());
    publisher.emplace(service->createPublisher().take());
  }
  // One snapshot, newer than the last, then a short pause as between the engine's.
  void publish() {
    F::TransportSnapshot s;
    s.magic = F::kTransportSnapshotMagic;
    s.sequence = ++sequence;
    s.generation = 1;
    ASSERT_EQ(publisher->sendCopy(s), SHM::ErrorCode::None);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  SHM::Node node;
  std::optional<SHM::Service> service;
  std::optional<SHM::Publisher> publisher;
  std::uint64_t sequence = 0;
};

TEST_F(EngineManagerTest, AStoppedReaderLetsGoAndDeliversNothingMore) {
  struct Case {
    const char* what;
    bool enginePublishes;  // from before the reader starts; otherwise only once it has stopped
  };
  const Case cases[] = {
      {"stopped while it follows a publishing engine", true},
      {"stopped while it waits for the engine's service", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const SHM::Config config{dir.file("velmor-shm")};
    const std::size_t waitingBefore = events("transport.telemetry.reader.waiting").size();
    const std::size_t stoppedBefore = events("transport.telemetry.reader.stopped").size();
    std::optional<Engine> engine;
    if (c.enginePublishes) engine.emplace(config);

    auto pages = std::make_unique<Pages>();
    velmor::sync::ReaderHooks hooks = velmor::sync::application_reader_hooks();
    hooks.config = [config] { return config; };
    hooks.deliver = [p = pages.get()](const std::string&) { p->take(); };
    velmor::sync::TransportSnapshotThread reader(std::move(hooks));

    // Up to a minute for the reader to be where the case stops it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (c.enginePublishes) {
      while (pages->received() < 2 && std::chrono::steady_clock::now() < deadline) engine->publish();
      ASSERT_GE(pages->received(), 2u) << "the reader follows the engine";
    } else {
      while (events("transport.telemetry.reader.waiting").size() == waitingBefore &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_GT(events("transport.telemetry.reader.waiting").size(), waitingBefore);
    }

    reader.stop();
    const std::size_t delivered = pages->received();
    pages.reset();  // as the application goes once the reader has stopped
    // A reader still running would now subscribe, or deliver to the pages that are gone.
    if (!engine) engine.emplace(config);
    for (int i = 0; i < 50; ++i) engine->publish();
    EXPECT_EQ(engine->publisher->subscribers().connected, 0u);

    const auto stopped = events("transport.telemetry.reader.stopped");
    ASSERT_EQ(stopped.size(), stoppedBefore + 1);
    EXPECT_EQ(stopped.back()["payload"], json({{"delivered", delivered}}));
  }
}

}  // namespace
