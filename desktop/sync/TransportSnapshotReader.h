#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "formats/ShmFormats.h"
#include "shm/Shm.h"

// The desktop's reader of the engine's transport snapshots: it waits for the
// engine's telemetry service, subscribes with a buffer of one sample, drains
// each poll down to the newest snapshot and hands on the ones that are valid,
// newer than the last one handed on, and at least 30 ms after it.
namespace velmor::sync {

struct ReaderHooks {
  // A fresh configuration for each connection attempt.
  std::function<VELMOR::SHM::Config()> config;
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits that long, or less once `stop` is asked for.
  std::function<void(std::chrono::milliseconds, const std::stop_token& stop)> sleep;
  // Receives the event payload as JSON text; what becomes of it is not the reader's concern.
  std::function<void(const std::string&)> deliver;
};

// The hooks of the running application: the prepared root, the steady clock
// and a real sleep that a stop cuts short; `deliver` is left to the caller.
ReaderHooks application_reader_hooks();

class TransportSnapshotReader {
 public:
  enum class Poll {
    Nothing,  // no sample waited
    Emitted,  // the newest sample was handed on
    Held,     // valid, but not newer or too soon after the last one
    Invalid,  // the newest sample failed the magic/version/size check
    Failed,   // the receive failed; the subscription is gone
  };

  explicit TransportSnapshotReader(ReaderHooks hooks);

  // One connection attempt; true once subscribed. A failure's reason is logged
  // when it differs from the last one logged, otherwise only counted.
  bool connect();
  Poll poll();
  bool subscribed() const { return subscriber_.has_value(); }

  // Connection attempts every 250 ms, polls every 16 ms, until `stop` is asked for;
  // then the subscription is let go, "transport.telemetry.reader.stopped" logged, and
  // nothing is delivered any more.
  void run(const std::stop_token& stop);

 private:
  std::optional<std::string> attempt();
  void drop();
  bool newer(const VELMOR::FORMATS::TransportSnapshot& snapshot);

  ReaderHooks hooks_;
  std::optional<std::string> lastReason_;
  std::uint32_t attempts_ = 0;
  // Released in reverse order: subscriber, service, node.
  std::optional<VELMOR::SHM::Node> node_;
  std::optional<VELMOR::SHM::Service> service_;
  std::optional<VELMOR::SHM::Subscriber> subscriber_;
  std::uint64_t lastSequence_ = 0;
  std::optional<std::uint64_t> lastGeneration_;
  std::optional<std::chrono::steady_clock::time_point> lastEmit_;
  std::uint64_t delivered_ = 0;
};

}  // namespace velmor::sync
