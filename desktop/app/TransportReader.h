#pragma once

namespace VELMOR::SHELL {
class Application;
}

namespace VELMOR::APP {

// Starts the detached thread "transport-snapshot-reader", which waits for the
// engine's telemetry service, subscribes to it and sends each new snapshot to
// every window as "transport://snapshot". Fatal when the thread cannot start.
void spawn_transport_snapshot_reader(SHELL::Application& app);

}  // namespace VELMOR::APP
