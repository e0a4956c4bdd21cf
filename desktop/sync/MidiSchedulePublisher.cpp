/*
 * Sends a MIDI schedule to the engine as a run of numbered chunks over a shared-memory service.
 * publish() creates the publisher on first need and keeps it for later calls, waits for a
 * subscriber, then paces each chunk by the room that subscriber reports. The subscriber status
 * taken before the first chunk is the baseline: a change of connections or a growing loss count
 * fails the whole publication. Failures come back as text, success as the number of chunks.
 */
#include "sync/MidiSchedulePublisher.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "sync/MidiScheduleChunks.h"
#include "sync/ShmConfig.h"
#include "sync/SyncLimits.h"

namespace velmor::sync {
namespace {

namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;

std::string chunk_failure(std::uint32_t k, const std::string& why) {
  return "send_copy failed for chunk " + std::to_string(k) + ": " + why;
}

std::string millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

}  // namespace

// Both wait loops take their time from `now` and `sleep`, so replacements must advance together: a
// clock that stands still would keep a loop running until the subscriber status changes.
PublisherHooks application_publisher_hooks() {
  PublisherHooks hooks;
  hooks.config = [] { return build_shm_config(); };
  hooks.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  hooks.now = [] { return std::chrono::steady_clock::now(); };
  return hooks;
}

MidiSchedulePublisherState::MidiSchedulePublisherState() : MidiSchedulePublisherState(application_publisher_hooks()) {}
MidiSchedulePublisherState::MidiSchedulePublisherState(PublisherHooks hooks) : hooks_(std::move(hooks)) {}
MidiSchedulePublisherState::~MidiSchedulePublisherState() = default;

// Returns a failure text, or nullopt once publisher_ is set. Every failure leaves publisher_
// empty, so the next publish() tries again from the start.
std::optional<std::string> MidiSchedulePublisherState::create_publisher() {
  auto node = SHM::Node::create(hooks_.config());
  if (!node) return "node create failed: " + node.error().message();
  const SHM::ServiceId id{F::kMidiScheduleService, F::kMidiScheduleChunkTypeName, F::kMidiScheduleChunkSize,
                          F::kMidiScheduleChunkAlignment};
  SHM::ServiceOptions options;
  options.subscriberBufferSize = F::kMidiScheduleSubscriberBuffer;
  auto service = SHM::Service::openOrCreate(node.value(), id, options);
  if (!service) {
    const bool badName = service.error().code == SHM::ErrorCode::InvalidServiceName;
    return (badName ? "service name invalid: " : "service open_or_create failed: ") + service.error().message();
  }
  auto publisher = service.value().createPublisher();
  if (!publisher) return "publisher create failed: " + publisher.error().message();
  // The publisher keeps the mapping; the node and the service handle go.
  publisher_.emplace(publisher.take());
  return std::nullopt;
}

// Waits until every live subscriber has a free place. Fails when the
// subscribers that were there at the start are not the ones there now, when any
// of them lost a sample, or when none has taken anything for the stall time.
std::optional<std::string> MidiSchedulePublisherState::wait_for_room(std::uint32_t k,
                                                                     const SHM::SubscriberStatus& start) {
  // The limit starts anew for each chunk, so a long schedule may take longer in total as long as
  // the engine keeps taking chunks.
  const auto give_up = hooks_.now() + limits::kStallWait;
  for (;;) {
    const SHM::SubscriberStatus s = publisher_->subscribers();
    // Comparing `connections` as well catches a subscriber that was replaced while `connected`
    // stayed above zero; the newcomer would have missed the earlier chunks.
    if (s.connected == 0 || s.connections != start.connections)
      return chunk_failure(k, "subscriber_changed: the engine's subscriber went away during the publication");
    if (s.lost != start.lost)
      return chunk_failure(
          k, "samples_lost: " + std::to_string(s.lost - start.lost) + " chunk(s) did not reach the engine");
    // Checked before the time limit, so room that appears during the last sleep still counts.
    if (s.room > 0) return std::nullopt;
    if (hooks_.now() >= give_up)
      return chunk_failure(k, "subscriber_full: the engine took no chunk for " + millis(limits::kStallWait));
    hooks_.sleep(limits::kPacePoll);
  }
}

std::variant<std::uint32_t, std::string> MidiSchedulePublisherState::publish(
    std::uint32_t first_sequence, std::span<const F::MidiScheduleEvent> events) {
  // Held until publish() returns, waits included, so publications cannot interleave their chunks.
  // create_publisher() and wait_for_room() use publisher_ without locking and rely on this guard.
  auto guard = lock_.take();
  if (!guard) return std::string("midi schedule publisher state lock poisoned");
  if (!publisher_) {
    if (auto failure = create_publisher()) return *failure;
  }
  // What is sent before the engine subscribes reaches nobody.
  SHM::SubscriberStatus start = publisher_->subscribers();
  const auto deadline = hooks_.now() + limits::kSubscriberWait;
  while (start.connected == 0) {
    if (hooks_.now() >= deadline)
      return chunk_failure(0, "no_subscriber: the engine did not subscribe within " + millis(limits::kSubscriberWait));
    hooks_.sleep(limits::kPacePoll);
    start = publisher_->subscribers();
  }

  auto chunk = std::make_unique<F::MidiScheduleChunk>();
  std::uint32_t sent = 0;
  // Example: 600 events go out as 256, 256 and 88 with sequences first_sequence to first_sequence
  // + 2, and the result is 3. A failure midway does not recall chunks already sent. Its text gives
  // the chunk's index within this call, not its sequence number.
  for (std::size_t from = 0; from < events.size(); from += F::kMidiScheduleChunkEvents, ++sent) {
    if (auto failure = wait_for_room(sent, start)) return *failure;
    const std::size_t count = std::min<std::size_t>(F::kMidiScheduleChunkEvents, events.size() - from);
    fill_midi_schedule_chunk(events.subspan(from, count), first_sequence + sent, *chunk);
    if (const SHM::ErrorCode code = publisher_->sendCopy(*chunk); code != SHM::ErrorCode::None)
      return chunk_failure(sent, SHM::errorName(code));
  }
  // The last chunks may still wait in the engine's buffer; none may have been lost on the way.
  const SHM::SubscriberStatus end = publisher_->subscribers();
  // wait_for_room() looks only before a send, so a loss or departure after the last chunk would go
  // unnoticed without this check. The index falls back to 0 because `sent` is unsigned and stays 0
  // for an empty schedule.
  if (end.connections != start.connections || end.connected == 0)
    return chunk_failure(sent ? sent - 1 : 0,
                         "subscriber_changed: the engine's subscriber went away during the publication");
  if (end.lost != start.lost)
    return chunk_failure(sent ? sent - 1 : 0, "samples_lost: " + std::to_string(end.lost - start.lost) +
                                                  " chunk(s) did not reach the engine");
  return sent;
}

}  // namespace velmor::sync
