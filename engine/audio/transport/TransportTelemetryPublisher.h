#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "audio/channels/PlaybackSource.h"
#include "Transport.h"
#include "formats/ShmFormats.h"

namespace AUDIO_PROCESSING {

using PlaybackSourceProvider = std::function<VELMOR::AUDIO::PlaybackSourceDescriptor()>;
// Fills up to `capacity` packed level words and returns how many it wrote.
using ChannelLevelsProvider = std::function<std::size_t(std::uint32_t* words, std::size_t capacity)>;

// The engine thread that publishes one TransportSnapshot on
// Velmor/TransportTelemetry every 16 ms, stream or no stream.
class TransportTelemetryPublisher {
 public:
  static constexpr std::chrono::milliseconds kPeriod{16};

  TransportTelemetryPublisher() = default;
  ~TransportTelemetryPublisher() { stop(); }
  TransportTelemetryPublisher(const TransportTelemetryPublisher&) = delete;
  TransportTelemetryPublisher& operator=(const TransportTelemetryPublisher&) = delete;

  // Control thread. While running, the providers passed in are discarded.
  bool start(Transport& transport, PlaybackSourceProvider sourceProvider, ChannelLevelsProvider levelsProvider);
  // Returns when the thread has ended; never called on the thread itself.
  void stop();

  bool running() const { return running_.load(std::memory_order_acquire); }
  std::uint64_t publishedSnapshots() const { return published_.load(std::memory_order_relaxed); }
  std::uint64_t failedPublishes() const { return failed_.load(std::memory_order_relaxed); }

  // One sample as the thread builds it (without the timestamp's clock read when given).
  static VELMOR::FORMATS::TransportSnapshot buildSnapshot(Transport& transport, std::uint64_t sequence,
                                                          std::uint64_t timestampNs,
                                                          const PlaybackSourceProvider& sourceProvider,
                                                          const ChannelLevelsProvider& levelsProvider);

 private:
  struct Context {
    Transport* transport = nullptr;
    PlaybackSourceProvider sourceProvider;
    ChannelLevelsProvider levelsProvider;
  };
  void run(Context context);

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> failed_{0};
  std::thread thread_;
};

}  // namespace AUDIO_PROCESSING
