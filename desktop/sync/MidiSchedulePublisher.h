#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "engine/PoisonLock.h"
#include "formats/ShmFormats.h"
#include "shm/Shm.h"

// The desktop's one publisher of Velmor/MidiSchedule, created by the first
// publication and kept for the life of the application. A publication is paced
// to what the engine's subscriber takes: it waits for the subscriber to appear
// and for room in its buffer before each chunk, so no chunk is ever pushed out
// of a full buffer, and it fails instead of reporting chunks the engine lost.
namespace velmor::sync {

struct PublisherHooks {
  // The configuration the publisher's node is created from.
  std::function<VELMOR::SHM::Config()> config;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The application's hooks: the prepared root, a real sleep, the steady clock.
PublisherHooks application_publisher_hooks();

class MidiSchedulePublisherState {
 public:
  MidiSchedulePublisherState();
  explicit MidiSchedulePublisherState(PublisherHooks hooks);
  ~MidiSchedulePublisherState();

  // Sends the records in chunks of 256, numbered from `first_sequence`; the
  // number of chunks sent, or the error text. Chunks sent before a failure stay sent.
  std::variant<std::uint32_t, std::string> publish(std::uint32_t first_sequence,
                                                   std::span<const VELMOR::FORMATS::MidiScheduleEvent> events);

 private:
  std::optional<std::string> create_publisher();
  std::optional<std::string> wait_for_room(std::uint32_t chunk_index, const VELMOR::SHM::SubscriberStatus& start);

  PublisherHooks hooks_;
  PoisonLock lock_;
  std::optional<VELMOR::SHM::Publisher> publisher_;
};

}  // namespace velmor::sync
