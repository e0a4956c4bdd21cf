#pragma once

// How the engine's two shared-memory threads find the desktop's root folder and
// open their node, service and port.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shm/Shm.h"

namespace AUDIO_PROCESSING {

// VELMOR_SHM_DIR when it is set and not empty, else <runtime>/velmor-shm.
std::string sharedMemoryRootDirectory();

// The facility configuration for one thread's node. `prefix` names the thread
// in its log events ("midi.schedule.channel", "transport.telemetry"). The root
// is used as given: a root the layer cannot use makes the node fail visibly
// instead of quietly landing somewhere the desktop does not look.
VELMOR::SHM::Config buildSharedMemoryConfig(const char* prefix);

// Removes the node entries under the root whose process is gone (an engine that
// was killed leaves its own behind), whatever else runs there, and logs how many
// went ("shm.stale_nodes.swept", `when` being "start" or "exit") when any did.
std::size_t sweepStaleSharedMemoryNodes(const char* when);

// One thread's node, service and port. Members are released in reverse order:
// the port, then the service, then the node.
struct SharedMemoryPort {
  std::optional<VELMOR::SHM::Node> node;
  std::optional<VELMOR::SHM::Service> service;
  std::optional<VELMOR::SHM::Publisher> publisher;
  std::optional<VELMOR::SHM::Subscriber> subscriber;

  void release();
};

struct SharedMemoryPortRequest {
  const char* prefix = "";
  VELMOR::SHM::ServiceId id;
  VELMOR::SHM::ServiceOptions options;
  // 0: a publisher; otherwise a subscriber with this many samples of buffer.
  std::uint32_t subscriberBuffer = 0;
  const char* portFailEvent = "";
};

// Runs the set-up steps in order; the first that fails logs its error event and
// the result is false.
bool openSharedMemoryPort(const SharedMemoryPortRequest& request, SharedMemoryPort& port);

}  // namespace AUDIO_PROCESSING
