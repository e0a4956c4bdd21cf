#include "sync/TransportSnapshotReader.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "logs/DesktopLog.h"
#include "os/StopWait.h"
#include "sync/ShmConfig.h"
#include "sync/SyncLimits.h"
#include "sync/TransportSnapshotEvent.h"

namespace velmor::sync {
namespace {

namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;

constexpr const char* kCommand = "transport.telemetry";

const SHM::ServiceId& telemetry_id() {
  static const SHM::ServiceId id{F::kTransportTelemetryService, F::kTransportSnapshotTypeName,
                                 F::kTransportSnapshotSize, F::kTransportSnapshotAlignment};
  return id;
}

}  // namespace

ReaderHooks application_reader_hooks() {
  ReaderHooks hooks;
  hooks.config = [] { return build_shm_config(); };
  hooks.now = [] { return std::chrono::steady_clock::now(); };
  hooks.sleep = VELMOR::OS::waitUnlessStopped;
  return hooks;
}

TransportSnapshotReader::TransportSnapshotReader(ReaderHooks hooks) : hooks_(std::move(hooks)) {}

std::optional<std::string> TransportSnapshotReader::attempt() {
  auto node = SHM::Node::create(hooks_.config());
  if (!node) return "node create failed: " + node.error().message();
  node_.emplace(node.take());
  auto service = SHM::Service::openOnly(*node_, telemetry_id());
  if (!service) {
    const bool badName = service.error().code == SHM::ErrorCode::InvalidServiceName;
    return (badName ? "service name invalid: " : "service open failed: ") + service.error().message();
  }
  service_.emplace(service.take());
  auto subscriber = service_->createSubscriber(1);
  if (!subscriber) return "subscriber create failed: " + subscriber.error().message();
  subscriber_.emplace(subscriber.take());
  return std::nullopt;
}

void TransportSnapshotReader::drop() {
  subscriber_.reset();
  service_.reset();
  node_.reset();
}

bool TransportSnapshotReader::connect() {
  if (subscribed()) return true;
  const std::optional<std::string> reason = attempt();
  if (!reason) {
    log_ipc_event("info", "transport.telemetry.reader.connected", kCommand,
                  {{"attemptsWhileWaiting", attempts_}, {"service", F::kTransportTelemetryService}});
    lastReason_.reset();
    attempts_ = 0;
    lastSequence_ = 0;
    lastGeneration_.reset();
    lastEmit_.reset();
    return true;
  }
  drop();
  if (lastReason_ && *lastReason_ == *reason) {
    if (attempts_ < UINT32_MAX) ++attempts_;
  } else {
    log_ipc_event("info", "transport.telemetry.reader.waiting", kCommand,
                  {{"note", "retrying until the engine publishes the service"},
                   {"reason", *reason},
                   {"service", F::kTransportTelemetryService}});
    lastReason_ = *reason;
    attempts_ = 0;
  }
  return false;
}

// A sequence that falls, or a new generation, is a new timeline (an engine
// started anew into the service this subscription kept, or a stop): the
// comparison starts again, so its snapshots are not held back until they pass
// the old sequence.
bool TransportSnapshotReader::newer(const F::TransportSnapshot& s) {
  if (lastGeneration_ && (s.generation != *lastGeneration_ || s.sequence < lastSequence_)) lastSequence_ = 0;
  return s.sequence > lastSequence_;
}

TransportSnapshotReader::Poll TransportSnapshotReader::poll() {
  if (!subscribed()) return Poll::Failed;
  F::TransportSnapshot latest;
  bool received = false;
  for (;;) {
    const SHM::Receipt receipt = subscriber_->receive();
    if (receipt.status == SHM::ReceiveStatus::Empty) break;
    if (receipt.status == SHM::ReceiveStatus::Failed) {
      log_ipc_event("warn", "transport.telemetry.reader.receive_failed", kCommand,
                    {{"error", SHM::errorName(receipt.error)}});
      drop();
      lastReason_.reset();
      attempts_ = 0;
      return Poll::Failed;
    }
    std::memcpy(&latest, receipt.sample.data(), sizeof latest);
    subscriber_->release(receipt.sample);
    received = true;
  }
  if (!received) return Poll::Nothing;
  if (!F::isAcceptedSnapshot(latest)) {
    log_ipc_event(
        "warn", "transport.telemetry.reader.invalid_snapshot", kCommand,
        {{"magic", latest.magic}, {"protocol_version", latest.protocol_version}, {"struct_size", latest.struct_size}});
    return Poll::Invalid;
  }
  if (!newer(latest)) return Poll::Held;
  const auto now = hooks_.now();
  if (lastEmit_) {
    // A clock that went back counts as no time passed.
    const auto since = now > *lastEmit_ ? now - *lastEmit_ : std::chrono::steady_clock::duration::zero();
    if (since < limits::kMinEmitGap) return Poll::Held;
  }
  hooks_.deliver(transport_snapshot_event_text(latest));
  ++delivered_;
  lastEmit_ = now;
  lastSequence_ = latest.sequence;
  lastGeneration_ = latest.generation;
  return Poll::Emitted;
}

void TransportSnapshotReader::run(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    if (!connect()) {
      hooks_.sleep(limits::kReaderRetry, stop);
      continue;
    }
    while (!stop.stop_requested() && poll() != Poll::Failed) hooks_.sleep(limits::kReaderPoll, stop);
  }
  drop();
  log_ipc_event("info", "transport.telemetry.reader.stopped", kCommand, {{"delivered", delivered_}});
}

}  // namespace velmor::sync
