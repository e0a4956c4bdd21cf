#pragma once

// Publishes MIDI schedule events to a real engine process through its shared
// memory, as the desktop application does: one chunk of up to 256 events.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/ShmFormats.h"
#include "shm/Shm.h"

namespace VELMOR::TEST {

struct ScheduleNote {
  std::uint64_t tick = 0;  // the engine places events by their ticks
  std::uint8_t status = 0x90;
  std::uint8_t key = 60;
  std::uint8_t velocity = 100;
};

// The desktop's end of the MIDI schedule service in an engine's shared memory:
// the node and the service live as long as the publisher that sends through them.
class SchedulePublisher {
 public:
  // Empty on success, else what went wrong.
  std::string open(const std::string& shmRoot) {
    auto node = SHM::Node::create(SHM::Config{shmRoot});
    if (!node) return "no shared-memory node";
    node_.emplace(node.take());
    SHM::ServiceOptions options;
    options.subscriberBufferSize = FORMATS::kMidiScheduleSubscriberBuffer;
    auto service = SHM::Service::openOrCreate(*node_,
                                              {FORMATS::kMidiScheduleService, FORMATS::kMidiScheduleChunkTypeName,
                                               FORMATS::kMidiScheduleChunkSize, FORMATS::kMidiScheduleChunkAlignment},
                                              options);
    if (!service) return service.error().message();
    service_.emplace(service.take());
    auto publisher = service_->createPublisher();
    if (!publisher) return publisher.error().message();
    publisher_.emplace(publisher.take());
    return {};
  }

  // Until the engine's subscriber is connected, a chunk sent reaches nobody: false when none
  // connects within the ceiling.
  bool waitForSubscriber(std::chrono::milliseconds ceiling = std::chrono::seconds(60)) const {
    const auto until = std::chrono::steady_clock::now() + ceiling;
    while (publisher_->subscribers().connected == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  SHM::ErrorCode send(const FORMATS::MidiScheduleChunk& chunk) { return publisher_->sendCopy(chunk); }
  SHM::SubscriberStatus subscribers() const { return publisher_->subscribers(); }

 private:
  std::optional<SHM::Node> node_;
  std::optional<SHM::Service> service_;
  std::optional<SHM::Publisher> publisher_;
};

// Empty on success, else what went wrong. Samples are given for 48,000 Hz at
// 120 BPM and 960 ticks per quarter (25 samples a tick).
inline std::string publishSchedule(const std::string& shmRoot, std::uint32_t channelId,
                                   const std::vector<ScheduleNote>& notes, std::uint32_t sequence = 1) {
  SchedulePublisher publisher;
  if (std::string failure = publisher.open(shmRoot); !failure.empty()) return failure;
  if (!publisher.waitForSubscriber()) return "the engine's schedule subscriber never connected";
  FORMATS::MidiScheduleChunk chunk;
  chunk.sequence = sequence;
  std::uint32_t order = 0;
  for (const ScheduleNote& n : notes) {
    if (chunk.eventCount >= std::size(chunk.events)) return "too many events for one chunk";
    FORMATS::MidiScheduleEvent& e = chunk.events[chunk.eventCount++];
    e.tickPosition = n.tick;
    e.samplePosition = static_cast<std::int64_t>(n.tick) * 25;
    e.channelId = channelId;
    e.status = n.status;
    e.data1 = n.key;
    e.data2 = n.velocity;
    e.sequence = order++;
  }
  if (chunk.eventCount == 0) return "no events";
  chunk.firstTick = chunk.events[0].tickPosition;
  chunk.firstSample = chunk.events[0].samplePosition;
  chunk.lastTick = chunk.events[chunk.eventCount - 1].tickPosition;
  chunk.lastSample = chunk.events[chunk.eventCount - 1].samplePosition;
  if (publisher.send(chunk) != SHM::ErrorCode::None) return "the chunk was not sent";
  return {};
}

}  // namespace VELMOR::TEST
