#include "app/TransportReader.h"

#include <pthread.h>

#include "shell/Application.h"
#include "sync/TransportSnapshotReader.h"

namespace VELMOR::APP {

void spawn_transport_snapshot_reader(SHELL::Application& app) {
  auto* hooks = new velmor::sync::ReaderHooks(velmor::sync::application_reader_hooks());
  // The reader spaces its events 30 ms apart at least; every window gets each one.
  hooks->deliver = [&app](const std::string& payload) { app.emitAllText("transport://snapshot", payload); };
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    pthread_setname_np(pthread_self(), "transport-snapsh");  // 15 bytes at most
    // Runs for the life of the process; the hooks are never freed.
    velmor::sync::TransportSnapshotReader reader(*static_cast<velmor::sync::ReaderHooks*>(arg));
    reader.run();
  };
  if (pthread_create(&thread, nullptr, body, hooks) != 0) {
    SHELL::AppBuilder::fatal("failed to spawn transport snapshot reader");
  }
  pthread_detach(thread);
}

}  // namespace VELMOR::APP
