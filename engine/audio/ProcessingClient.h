#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "OutputLimiter.h"
#include "channels/Channel.h"
#include "devices/DeviceTypes.h"
#include "midi/MidiScheduleEvent.h"
#include "transport/Metronome.h"
#include "transport/TempoMap.h"
#include "transport/Transport.h"

namespace AUDIO_PROCESSING {

// The mix figures that engine.mix_status reports.
struct MixStatistics {
  std::int32_t mixedChannelCount = 0;
  std::int32_t audibleChannelCount = 0;
  float appliedHeadroomGain = 1.0f;
  float preHeadroomPeak = 0.0f;
  float postMasterPeak = 0.0f;
  float preHeadroomPeakMax = 0.0f;
  float postMasterPeakMax = 0.0f;
  double preHeadroomSumSquares = 0.0;
  double postMasterSumSquares = 0.0;
  std::uint64_t sampleCount = 0;
  std::uint64_t blocks = 0;
  // What left for the device since the reset: its peak after the output limiter, and
  // the lowest gain the limiter applied (1.0 while it never acted).
  float outputPeakMax = 0.0f;
  float limiterGainMin = 1.0f;
};

// The audio callback: applies queued channel changes, runs the transport block,
// renders and mixes every channel with gain, pan and ramps, adds the metronome,
// applies headroom, calibration and master gain, measures and publishes levels, and
// keeps the output under full scale with the safety limiter.
// process() takes no lock, writes no log and allocates or frees nothing (within
// the reserved channel and chain capacity).
class ProcessingClient : public StreamClientIface {
 public:
  static constexpr std::size_t kLevelWords = 44;
  static constexpr std::size_t kInputMeters = 16;
  static constexpr std::size_t kReservedChannels = 256;
  static constexpr std::int32_t kMaxSubBlockFrames = Channel::kRenderFrames;

  ProcessingClient();
  ~ProcessingClient() override;
  ProcessingClient(const ProcessingClient&) = delete;
  ProcessingClient& operator=(const ProcessingClient&) = delete;

  void process(const AudioBufferView& inputs, const AudioBufferView& outputs) override;

  void setTransport(Transport* transport) { transport_ = transport; }
  void setMetronome(Metronome* metronome) { metronome_ = metronome; }
  void setBlockEventSource(BlockEventSourceIface* source) { eventSource_ = source; }
  void setChannelCommandQueue(ChannelCommandQueue* queue) { channelCommandQueue_ = queue; }
  void setRetiredChannelQueue(RetiredChannelQueue* queue) { retiredChannelQueue_ = queue; }
  void setRetiredProcessorQueue(RetiredProcessorQueue* queue) { retiredProcessorQueue_ = queue; }

  void setMasterGain(float gain) { masterGain_.store(gain, std::memory_order_relaxed); }
  float masterGain() const { return masterGain_.load(std::memory_order_relaxed); }
  std::atomic<float> tabPlaybackTrim{1.0f};
  std::atomic<float> headroomExponent{0.42f};
  std::atomic<float> masterCalibrationTrim{2.0f};
  std::atomic<bool> resetRequested{false};
  // The safety limiter on the master output. Off, the mix leaves as computed, even
  // over full scale: for tests that compare exact sample values.
  std::atomic<bool> outputLimiter{true};
  // Audio callbacks begun since the engine started; never reset (the plug-in
  // load watchdog tells from it whether audio ran during a load).
  std::atomic<std::uint64_t> blocksRendered{0};

  MixStatistics mixStatistics() const;
  std::int32_t deviceInputChannels() const { return deviceInputChannels_.load(std::memory_order_relaxed); }
  float deviceInputPeak(std::size_t index) const {
    return index < kInputMeters ? deviceInputPeaks_[index].load(std::memory_order_relaxed) : 0.0f;
  }
  // Copies up to min(count, kLevelWords, capacity) level words; returns how many.
  std::size_t copyChannelLevels(std::uint32_t* out, std::size_t capacity) const;

  // Audio side, for offline renders and tests while no stream runs.
  std::size_t channelCount() const { return channels_.size(); }
  const Channel* channelAt(std::size_t index) const { return channels_[index].get(); }

 private:
  struct Measure {
    float peak = 0.0f;
    double sumSquares = 0.0;
    std::uint64_t samples = 0;
  };

  void processBlock(const AudioBufferView& inputs, const AudioBufferView& outputs, std::int32_t frames, Measure& pre,
                    Measure& post, float& headroomGain, float& outputPeak, float& limiterGain);
  void drainChannelCommands();
  void applyChannelCommand(const ChannelCommand& command);
  void retireChannel(Channel* channel);
  void retireProcessor(ProcessorIface* processor);
  void flushPendingRetirements();
  Channel* findChannel(std::uint32_t id);
  AudioBufferView renderChannel(Channel& channel, const AudioBufferView& inputs, std::int32_t frames,
                                const MidiEventView& events);
  static void applyGainAndPan(Channel& channel, const AudioBufferView& view);
  void fillBlockTransport(const TransportBlock& block, bool playing);
  static Measure measureBlock(const AudioBufferView& view);

  Transport* transport_ = nullptr;
  Metronome* metronome_ = nullptr;
  TempoMap tempoMap_;
  TempoMapSnapshot tempoSnapshot_;
  // The transport the processors see this block, with the tempo map it is read through.
  ProcessorTransport blockTransport_;
  TempoMap transportTempoMap_;
  std::uint32_t transportTempoRevision_ = 0;
  bool transportTempoLoaded_ = false;
  std::int64_t renderedFrames_ = 0;
  BlockEventSourceIface* eventSource_ = nullptr;
  ChannelCommandQueue* channelCommandQueue_ = nullptr;
  RetiredChannelQueue* retiredChannelQueue_ = nullptr;
  RetiredProcessorQueue* retiredProcessorQueue_ = nullptr;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::array<std::atomic<std::uint32_t>, kLevelWords> channelLevels_{};
  std::atomic<std::uint64_t> channelLevelCount_{0};
  std::uint32_t lastTempoMilliBpm_ = 0;
  std::uint8_t lastPlaybackState_ = kStopped;
  std::uint64_t lastGeneration_ = 0;
  bool releaseHeldNotes_ = false;
  // A stop (a new transport generation) also cuts what still sounds: release tails included.
  bool cutSound_ = false;
  std::atomic<std::int32_t> deviceInputChannels_{0};
  std::array<std::atomic<float>, kInputMeters> deviceInputPeaks_{};
  std::atomic<float> masterGain_{1.0f};

  // Last block's figures and the since-reset statistics, published for the control side.
  std::atomic<float> pubPreHeadroomPeak_{0.0f};
  std::atomic<float> pubPostMasterPeak_{0.0f};
  std::atomic<std::int32_t> pubMixedChannelCount_{0};
  std::atomic<std::int32_t> pubAudibleChannelCount_{0};
  std::atomic<float> pubAppliedHeadroomGain_{1.0f};
  std::atomic<float> pubPreHeadroomPeakMax_{0.0f};
  std::atomic<float> pubPostMasterPeakMax_{0.0f};
  std::atomic<double> pubPreHeadroomSumSquares_{0.0};
  std::atomic<double> pubPostMasterSumSquares_{0.0};
  std::atomic<std::uint64_t> pubSampleCount_{0};
  std::atomic<std::uint64_t> pubBlocks_{0};
  std::atomic<float> pubOutputPeakMax_{0.0f};
  std::atomic<float> pubLimiterGainMin_{1.0f};

  // Accumulators, audio thread only.
  float preHeadroomPeakMax_ = 0.0f;
  float postMasterPeakMax_ = 0.0f;
  double preHeadroomSumSquares_ = 0.0;
  double postMasterSumSquares_ = 0.0;
  std::uint64_t sampleCount_ = 0;
  std::uint64_t blocks_ = 0;
  std::int32_t mixedChannelCount_ = 0;
  std::int32_t audibleChannelCount_ = 0;
  float outputPeakMax_ = 0.0f;
  float limiterGainMin_ = 1.0f;

  OutputLimiter limiter_;

  // Objects that found their retired ring full wait here (fixed capacity) and are
  // handed on at the next block; while this is full, channel commands wait in their ring.
  static constexpr std::size_t kPendingRetirements = 256;
  std::array<Channel*, kPendingRetirements> pendingChannels_{};
  std::size_t pendingChannelCount_ = 0;
  std::array<ProcessorIface*, kPendingRetirements> pendingProcessors_{};
  std::size_t pendingProcessorCount_ = 0;

  BlockEvents blockEvents_;
  std::array<MidiScheduleEvent, BlockEvents::kMaxEvents> channelEvents_{};
};

}  // namespace AUDIO_PROCESSING
