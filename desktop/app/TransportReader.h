#pragma once

#include <memory>

#include "sync/TransportSnapshotThread.h"

namespace VELMOR::SHELL {
class Application;
}

namespace VELMOR::APP {

// Starts the thread "transport-snapshot-reader", which waits for the engine's
// telemetry service, subscribes to it and sends each new snapshot to every window
// as "transport://snapshot" until it is stopped. It calls into `app`, so it must be
// stopped before `app` goes. Fatal when the thread cannot start.
std::unique_ptr<velmor::sync::TransportSnapshotThread> start_transport_snapshot_reader(SHELL::Application& app);

}  // namespace VELMOR::APP
