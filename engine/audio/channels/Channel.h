#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "audio/instruments/ProcessorIface.h"
#include "audio/SpscRing.h"
#include "PlaybackSource.h"

namespace AUDIO_PROCESSING {

using VELMOR::AUDIO::PlaybackSource;

// One voice of the mix. Created and freed on the control thread; rendered by the
// audio thread. The control thread writes only gain, pan and muted of a live
// channel; the audio thread writes the meters. All of those are relaxed atomics.
struct Channel {
  static constexpr std::int32_t kRenderFrames = 4096;
  static constexpr std::int32_t kRenderChannels = 2;
  // Chain slots reserved up front so that attaching processors does not allocate on the audio thread.
  static constexpr std::size_t kReservedProcessors = 16;

  Channel(std::unique_ptr<PlaybackSource> source, double sampleRate);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::uint32_t id() const { return source ? source->id : 0; }
  std::uint8_t sourceType() const { return source ? source->sourceType() : 0; }

  std::unique_ptr<PlaybackSource> source;
  std::vector<std::unique_ptr<ProcessorIface>> processors;
  std::unique_ptr<float[]> renderStorage;
  std::array<float*, kRenderChannels> renderBuffer{};
  std::atomic<float> outputLevel{0.0f};
  std::array<std::uint64_t, 32> heldKeys{};
  // Audio side: MIDI channels (bit per channel) that started notes since the last stop's cut.
  std::uint16_t soundingMidiChannels = 0;
  std::atomic<float> inputPeak{0.0f};
  std::atomic<std::int32_t> inputChannelRead{-1};
  std::atomic<std::int32_t> inputChannelsAvailable{0};
  std::atomic<float> gain{1.0f};
  std::atomic<float> pan{0.0f};
  std::atomic<bool> muted{false};
  std::int32_t rampLength = 720;
  std::array<float, 2> sideGain{1.0f, 1.0f};
  std::array<float, 2> sideTarget{1.0f, 1.0f};
  std::array<float, 2> sideStep{0.0f, 0.0f};
  std::array<std::int32_t, 2> sideRemaining{0, 0};
  // Audio side: the pan-law factors of `panFactorsFor`, so that they are computed only on a change.
  float panFactorsFor = std::numeric_limits<float>::quiet_NaN();
  std::array<float, 2> panFactors{0.0f, 0.0f};
};

// One entry of the channel command ring. The pointers own what they carry while
// the entry travels; whoever takes the entry out takes that ownership.
struct ChannelCommand {
  enum Type : std::uint8_t { AddChannel = 0, RemoveChannel = 1, AttachProcessor = 2, DetachProcessor = 3 };

  std::uint8_t type = AddChannel;
  std::uint32_t channelId = 0;
  Channel* channel = nullptr;
  ProcessorIface* processor = nullptr;
  std::uint64_t processorKey = 0;
  bool insertFirst = false;

  void clear() { *this = ChannelCommand{}; }
};

using ChannelCommandQueue = SpscRing<ChannelCommand, 128>;
using RetiredChannelQueue = SpscRing<Channel*, 16>;
using RetiredProcessorQueue = SpscRing<ProcessorIface*, 16>;

bool tryPushChannelCommand(ChannelCommandQueue& queue, const ChannelCommand& command);

// Frees what a ring entry still owns (shutdown drain).
void releaseChannelCommand(const ChannelCommand& command);

}  // namespace AUDIO_PROCESSING
