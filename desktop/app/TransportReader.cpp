#include "app/TransportReader.h"

#include <system_error>

#include "shell/Application.h"

namespace VELMOR::APP {

std::unique_ptr<velmor::sync::TransportSnapshotThread> start_transport_snapshot_reader(SHELL::Application& app) {
  velmor::sync::ReaderHooks hooks = velmor::sync::application_reader_hooks();
  // The reader spaces its events 30 ms apart at least; every window gets each one.
  hooks.deliver = [&app](const std::string& payload) { app.emitAllText("transport://snapshot", payload); };
  try {
    return std::make_unique<velmor::sync::TransportSnapshotThread>(std::move(hooks));
  } catch (const std::system_error&) {
    SHELL::AppBuilder::fatal("failed to spawn transport snapshot reader");
  }
}

}  // namespace VELMOR::APP
