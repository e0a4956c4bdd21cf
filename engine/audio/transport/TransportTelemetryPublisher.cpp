#include "TransportTelemetryPublisher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "audio/midi/SharedMemoryConfig.h"
#include "audio/ThreadPacing.h"
#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace AUDIO_PROCESSING {
namespace {

namespace F = VELMOR::FORMATS;
constexpr const char* kCommand = "transport.telemetry";

void logEvent(const char* level, const char* event, const std::string& payload = "{}") {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, kCommand, payload);
}

std::string messagePayload(const char* message) {
  if (message == nullptr || *message == '\0') return "{}";
  return "{\"message\":\"" + IPC::escapeJson(message) + "\"}";
}

std::uint64_t steadyNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

bool TransportTelemetryPublisher::start(Transport& transport, PlaybackSourceProvider sourceProvider,
                                        ChannelLevelsProvider levelsProvider) {
  if (running()) return true;
  stop();
  stopRequested_.store(false);
  published_.store(0);
  failed_.store(0);
  try {
    thread_ = std::thread(&TransportTelemetryPublisher::run, this,
                          Context{&transport, std::move(sourceProvider), std::move(levelsProvider)});
  } catch (const std::system_error& e) {
    logEvent("error", "transport.telemetry.thread.start.fail", messagePayload(e.what()));
    return false;
  }
  return true;
}

void TransportTelemetryPublisher::stop() {
  stopRequested_.store(true);
  if (thread_.joinable()) thread_.join();
  running_.store(false, std::memory_order_release);
}

F::TransportSnapshot TransportTelemetryPublisher::buildSnapshot(Transport& transport, std::uint64_t sequence,
                                                                std::uint64_t timestampNs,
                                                                const PlaybackSourceProvider& sourceProvider,
                                                                const ChannelLevelsProvider& levelsProvider) {
  const TransportState state = transport.readState();
  const VELMOR::AUDIO::PlaybackSourceDescriptor source =
      sourceProvider ? sourceProvider() : VELMOR::AUDIO::PlaybackSourceDescriptor{};
  F::TransportSnapshot s;
  const std::uint32_t playback =
      state.playbackState == kPlaying || state.playbackState == kPaused ? state.playbackState : F::kSnapshotStopped;
  s.playback_state = playback;
  s.flags = playback;
  s.sequence = sequence;
  s.generation = state.generation;
  s.sample_position = state.samplePosition;
  s.tempo_milli_bpm = state.tempoMilliBpm;
  s.sample_rate = state.sampleRate;
  s.timestamp_ns = timestampNs;
  s.source_id = source.sourceId;
  s.source_type = source.sourceType;
  s.source_generation = source.sourceGeneration;
  s.tick_position_q32 = toTickQ32(transport.sampleToTick(state.samplePosition));
  if (levelsProvider) {
    const std::size_t n =
        std::min(levelsProvider(s.channel_levels, F::kTransportSnapshotLevelWords), F::kTransportSnapshotLevelWords);
    std::fill(s.channel_levels + n, s.channel_levels + F::kTransportSnapshotLevelWords, 0u);
  }
  return s;
}

void TransportTelemetryPublisher::run(Context context) {
  running_.store(true, std::memory_order_release);
  SharedMemoryPort port;
  SharedMemoryPortRequest request;
  request.prefix = kCommand;
  request.id = {F::kTransportTelemetryService, F::kTransportSnapshotTypeName, F::kTransportSnapshotSize,
                F::kTransportSnapshotAlignment};
  request.portFailEvent = "transport.telemetry.publisher.create.fail";
  try {
    if (openSharedMemoryPort(request, port)) {
      logEvent("info", "transport.telemetry.publisher.started", "{\"service\":\"Velmor/TransportTelemetry\"}");
      std::uint64_t sequence = 0;
      while (!stopRequested_.load()) {
        ++sequence;
        const F::TransportSnapshot snapshot = buildSnapshot(*context.transport, sequence, steadyNanoseconds(),
                                                            context.sourceProvider, context.levelsProvider);
        if (port.publisher->sendCopy(snapshot) == VELMOR::SHM::ErrorCode::None) {
          published_.fetch_add(1);
        } else {
          failed_.fetch_add(1);
        }
        sleepWholeMilliseconds(std::chrono::steady_clock::now() + kPeriod);
      }
      logEvent("info", "transport.telemetry.publisher.stopped",
               "{\"published\":" + std::to_string(publishedSnapshots()) +
                   ",\"failed\":" + std::to_string(failedPublishes()) + "}");
    }
  } catch (const std::exception& e) {
    logEvent("error", "transport.telemetry.publisher.fail", messagePayload(e.what()));
  } catch (...) {
    logEvent("error", "transport.telemetry.publisher.fail");
  }
  port.release();
  running_.store(false, std::memory_order_release);
}

}  // namespace AUDIO_PROCESSING
