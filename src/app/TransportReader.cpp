#include "app/TransportReader.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

#include "logs/DesktopLog.h"
#include "shm/Shm.h"
#include "shell/Application.h"
#include "startup/StartupSweep.h"

namespace VELMOR::APP {

namespace {

constexpr const char* kService = "Velmor/TransportTelemetry";
constexpr const char* kCommand = "transport.telemetry";

std::string shmRoot() {
  std::string prefix = velmor::platform_temp_dir();
  if (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

// Tries every 250 ms until the engine publishes the service; a reason is logged
// when it differs from the last one, and repeats are only counted.
void readerLoop() {
  std::optional<std::string> lastReason;
  std::uint32_t attempts = 0;
  for (;;) {
    std::string reason;
    SHM::Config config{shmRoot()};
    auto node = SHM::Node::create(config);
    if (!node) {
      reason = "node create failed: " + std::string(SHM::errorName(node.error().code));
    } else {
      SHM::ServiceId id{kService, "velmor.transport.TransportSnapshot", 256, 64};
      auto service = SHM::Service::openOnly(node.value(), id);
      if (service) {
        velmor::log_ipc_event("info", "transport.telemetry.reader.connected", kCommand,
                              {{"attemptsWhileWaiting", attempts}, {"service", kService}});
        // Receiving and forwarding snapshots come with the engine; until then the
        // thread only keeps its subscription's service open.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      }
      reason = "service open failed: " + service.error().message();
    }
    if (lastReason && *lastReason == reason) {
      if (attempts < UINT32_MAX) ++attempts;
    } else {
      velmor::log_ipc_event("info", "transport.telemetry.reader.waiting", kCommand,
                            {{"note", "retrying until the engine publishes the service"},
                             {"reason", reason},
                             {"service", kService}});
      lastReason = reason;
      attempts = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

void spawn_transport_snapshot_reader(SHELL::Application&) {
  pthread_t thread;
  auto body = [](void*) -> void* {
    pthread_setname_np(pthread_self(), "transport-snapsh");  // 15 bytes at most
    readerLoop();
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, body, nullptr) != 0) SHELL::AppBuilder::fatal("failed to spawn transport snapshot reader");
  pthread_detach(thread);
}

}  // namespace VELMOR::APP
