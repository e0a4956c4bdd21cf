#include "ProcessingClient.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

namespace AUDIO_PROCESSING {
namespace {

constexpr std::int32_t kMaxViewChannels = 64;
constexpr float kQuarterPi = 0.78539816339744830962f;
constexpr std::uint8_t kAllSoundOff = 120;  // MIDI control change

// NaN and infinities have every exponent bit set.
inline bool isFiniteSample(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) != 0x7f800000u; }

// A processor may hand back NaN or infinite samples; they must not reach the
// mix, the meters or the statistics.
void sanitize(const AudioBufferView& view) {
  for (std::int32_t c = 0; c < view.channelCount(); ++c) {
    float* s = view.channel(c);
    if (s == nullptr) continue;
    for (std::int32_t i = 0; i < view.frameCount(); ++i) {
      if (!isFiniteSample(s[i])) s[i] = 0.0f;
    }
  }
}

float peakOf(const float* s, std::int32_t frames) {
  float peak = 0.0f;
  for (std::int32_t i = 0; i < frames; ++i) {
    const float a = std::fabs(s[i]);
    if (a > peak && isFiniteSample(a)) peak = a;
  }
  return peak;
}

// A view of `frames` frames starting at `offset`, with its pointers in `slots`.
AudioBufferView subView(const AudioBufferView& view, std::int32_t offset, std::int32_t frames,
                        std::array<float*, kMaxViewChannels>& slots) {
  const std::int32_t channels = std::min(view.channelCount(), kMaxViewChannels);
  const std::int32_t available = std::clamp(view.frameCount() - offset, 0, frames);
  for (std::int32_t c = 0; c < channels; ++c) {
    float* s = view.channel(c);
    slots[c] = s != nullptr ? s + offset : nullptr;
  }
  return AudioBufferView(slots.data(), channels, available);
}

}  // namespace

ProcessingClient::ProcessingClient() { channels_.reserve(kReservedChannels); }

ProcessingClient::~ProcessingClient() {
  channels_.clear();
  for (std::size_t i = 0; i < pendingChannelCount_; ++i) delete pendingChannels_[i];
  for (std::size_t i = 0; i < pendingProcessorCount_; ++i) delete pendingProcessors_[i];
}

MixStatistics ProcessingClient::mixStatistics() const {
  MixStatistics s;
  s.mixedChannelCount = pubMixedChannelCount_.load(std::memory_order_relaxed);
  s.audibleChannelCount = pubAudibleChannelCount_.load(std::memory_order_relaxed);
  s.appliedHeadroomGain = pubAppliedHeadroomGain_.load(std::memory_order_relaxed);
  s.preHeadroomPeak = pubPreHeadroomPeak_.load(std::memory_order_relaxed);
  s.postMasterPeak = pubPostMasterPeak_.load(std::memory_order_relaxed);
  s.preHeadroomPeakMax = pubPreHeadroomPeakMax_.load(std::memory_order_relaxed);
  s.postMasterPeakMax = pubPostMasterPeakMax_.load(std::memory_order_relaxed);
  s.preHeadroomSumSquares = pubPreHeadroomSumSquares_.load(std::memory_order_relaxed);
  s.postMasterSumSquares = pubPostMasterSumSquares_.load(std::memory_order_relaxed);
  s.sampleCount = pubSampleCount_.load(std::memory_order_relaxed);
  s.blocks = pubBlocks_.load(std::memory_order_relaxed);
  s.outputPeakMax = pubOutputPeakMax_.load(std::memory_order_relaxed);
  s.limiterGainMin = pubLimiterGainMin_.load(std::memory_order_relaxed);
  return s;
}

std::size_t ProcessingClient::copyChannelLevels(std::uint32_t* out, std::size_t capacity) const {
  if (out == nullptr) return 0;
  const std::size_t n = std::min<std::size_t>(
      {static_cast<std::size_t>(channelLevelCount_.load(std::memory_order_relaxed)), kLevelWords, capacity});
  for (std::size_t i = 0; i < n; ++i) out[i] = channelLevels_[i].load(std::memory_order_relaxed);
  return n;
}

Channel* ProcessingClient::findChannel(std::uint32_t id) {
  for (auto& c : channels_) {
    if (c && c->id() == id) return c.get();
  }
  return nullptr;
}

void ProcessingClient::retireChannel(Channel* channel) {
  if (channel == nullptr) return;
  if (retiredChannelQueue_ != nullptr && pendingChannelCount_ == 0 && retiredChannelQueue_->tryPush(channel)) return;
  pendingChannels_[pendingChannelCount_++] = channel;  // room was checked before the command was taken
}

void ProcessingClient::retireProcessor(ProcessorIface* processor) {
  if (processor == nullptr) return;
  if (retiredProcessorQueue_ != nullptr && pendingProcessorCount_ == 0 && retiredProcessorQueue_->tryPush(processor))
    return;
  pendingProcessors_[pendingProcessorCount_++] = processor;
}

void ProcessingClient::flushPendingRetirements() {
  std::size_t done = 0;
  while (retiredChannelQueue_ != nullptr && done < pendingChannelCount_ &&
         retiredChannelQueue_->tryPush(pendingChannels_[done]))
    ++done;
  std::copy(pendingChannels_.begin() + done, pendingChannels_.begin() + pendingChannelCount_, pendingChannels_.begin());
  pendingChannelCount_ -= done;
  done = 0;
  while (retiredProcessorQueue_ != nullptr && done < pendingProcessorCount_ &&
         retiredProcessorQueue_->tryPush(pendingProcessors_[done]))
    ++done;
  std::copy(pendingProcessors_.begin() + done, pendingProcessors_.begin() + pendingProcessorCount_,
            pendingProcessors_.begin());
  pendingProcessorCount_ -= done;
}

void ProcessingClient::applyChannelCommand(const ChannelCommand& command) {
  switch (command.type) {
    case ChannelCommand::AddChannel:
      if (command.channel != nullptr) channels_.emplace_back(command.channel);
      break;
    case ChannelCommand::RemoveChannel: {
      const auto it = std::find_if(channels_.begin(), channels_.end(),
                                   [&](const auto& c) { return c && c->id() == command.channelId; });
      if (it == channels_.end()) break;
      Channel* channel = it->release();
      channels_.erase(it);
      retireChannel(channel);
      break;
    }
    case ChannelCommand::AttachProcessor: {
      if (command.processor == nullptr) break;
      Channel* channel = findChannel(command.channelId);
      if (channel == nullptr) {
        retireProcessor(command.processor);
        break;
      }
      std::unique_ptr<ProcessorIface> owned(command.processor);
      if (command.insertFirst) {
        // In front of the channel's sound: after the MIDI effects that feed it,
        // which keep their order.
        auto at = channel->processors.begin();
        while (at != channel->processors.end() && *at && (*at)->isMidiEffect()) ++at;
        channel->processors.insert(at, std::move(owned));
      } else {
        channel->processors.push_back(std::move(owned));
      }
      break;
    }
    case ChannelCommand::DetachProcessor: {
      Channel* channel = findChannel(command.channelId);
      if (channel == nullptr || command.processorKey == 0) break;
      auto& chain = channel->processors;
      const auto it = std::find_if(chain.begin(), chain.end(), [&](const auto& p) {
        return reinterpret_cast<std::uint64_t>(p.get()) == command.processorKey;
      });
      if (it == chain.end()) break;
      ProcessorIface* processor = it->release();
      chain.erase(it);
      retireProcessor(processor);
      break;
    }
    default: break;
  }
}

void ProcessingClient::drainChannelCommands() {
  flushPendingRetirements();
  if (channelCommandQueue_ == nullptr) return;
  ChannelCommand command;
  // Each command retires at most one object; stop while the holding area could not take it.
  while (pendingChannelCount_ < kPendingRetirements && pendingProcessorCount_ < kPendingRetirements &&
         channelCommandQueue_->peek(command)) {
    channelCommandQueue_->dropFront();
    applyChannelCommand(command);
  }
}

ProcessingClient::Measure ProcessingClient::measureBlock(const AudioBufferView& view) {
  Measure m;
  for (std::int32_t c = 0; c < view.channelCount(); ++c) {
    const float* s = view.channel(c);
    if (s == nullptr) continue;
    float peak = 0.0f;
    double sum = 0.0;
    for (std::int32_t i = 0; i < view.frameCount(); ++i) {
      const float a = std::fabs(s[i]);
      peak = a > peak ? a : peak;
      sum += static_cast<double>(s[i]) * static_cast<double>(s[i]);
    }
    m.peak = std::max(m.peak, peak);
    m.sumSquares += sum;
    m.samples += static_cast<std::uint64_t>(view.frameCount());
  }
  return m;
}

void ProcessingClient::applyGainAndPan(Channel& channel, const AudioBufferView& view) {
  const float gain = channel.gain.load(std::memory_order_relaxed);
  const float p = std::clamp(channel.pan.load(std::memory_order_relaxed), -1.0f, 1.0f);
  if (p != channel.panFactorsFor) {
    const float angle = (p + 1.0f) * kQuarterPi;
    channel.panFactors = {std::cos(angle), std::sin(angle)};
    channel.panFactorsFor = p;
  }
  const std::array<float, 2>& factor = channel.panFactors;
  const std::int32_t sides = std::min(view.channelCount(), 2);
  for (std::int32_t s = 0; s < sides; ++s) {
    const float target = factor[s] * gain;
    if (target != channel.sideTarget[s]) {
      channel.sideTarget[s] = target;
      channel.sideStep[s] = (target - channel.sideGain[s]) / static_cast<float>(channel.rampLength);
      channel.sideRemaining[s] = channel.rampLength;
    }
  }
  for (std::int32_t c = 2; c < view.channelCount(); ++c) view.applyChannelGain(c, gain);
  const std::int32_t frames = view.frameCount();
  bool ramping = false;
  for (std::int32_t s = 0; s < sides; ++s) ramping = ramping || channel.sideRemaining[s] > 0;
  if (!ramping) {
    for (std::int32_t s = 0; s < sides; ++s) view.applyChannelGain(s, channel.sideGain[s]);
    return;
  }
  for (std::int32_t s = 0; s < sides; ++s) {
    float* samples = view.channel(s);
    float g = channel.sideGain[s];
    std::int32_t remaining = channel.sideRemaining[s];
    const float step = channel.sideStep[s];
    for (std::int32_t i = 0; i < frames; ++i) {
      if (remaining > 0) {
        g += step;
        if (--remaining == 0) g = channel.sideTarget[s];
      }
      if (samples != nullptr) samples[i] *= g;
    }
    channel.sideGain[s] = g;
    channel.sideRemaining[s] = remaining;
  }
}

AudioBufferView ProcessingClient::renderChannel(Channel& channel, const AudioBufferView& inputs, std::int32_t frames,
                                                const MidiEventView& events) {
  if (channel.renderStorage == nullptr) return AudioBufferView();
  const AudioBufferView view(channel.renderBuffer.data(), Channel::kRenderChannels,
                             std::clamp(frames, 0, Channel::kRenderFrames));
  view.clear();
  const bool muted = channel.muted.load(std::memory_order_relaxed);
  if (channel.sourceType() == VELMOR::AUDIO::kSourceLiveInstrument && inputs.channelCount() > 0 &&
      view.frameCount() > 0) {
    const std::int32_t n = inputs.channelCount();
    channel.inputChannelRead.store(0, std::memory_order_relaxed);
    channel.inputChannelsAvailable.store(n, std::memory_order_relaxed);
    const std::int32_t copyFrames = std::min(view.frameCount(), inputs.frameCount());
    for (std::int32_t i = 0; i < view.channelCount(); ++i) {
      const float* in = inputs.channel(std::min(i, n - 1));
      if (in != nullptr && copyFrames > 0) std::memcpy(view.channel(i), in, sizeof(float) * copyFrames);
    }
    float peak = 0.0f;
    for (std::int32_t c = 0; c < n; ++c) {
      if (const float* in = inputs.channel(c)) peak = std::max(peak, peakOf(in, copyFrames));
    }
    channel.inputPeak.store(peak, std::memory_order_relaxed);
  }
  // The channel's events go to the first processor; each later one is given what
  // the one before it forwarded (nothing, unless that one is a MIDI effect or
  // sends MIDI of its own), every block, so that none keeps a past block's notes.
  MidiEventView feed = events;
  for (auto& processor : channel.processors) {
    if (!processor) continue;
    processor->setTransport(blockTransport_);
    processor->processEvents(feed);
    processor->process(view);
    feed = processor->forwardedEvents();
  }
  sanitize(view);
  applyGainAndPan(channel, view);
  float level = 0.0f;
  for (std::int32_t c = 0; c < view.channelCount(); ++c)
    level = std::max(level, peakOf(view.channel(c), view.frameCount()));
  channel.outputLevel.store(level, std::memory_order_relaxed);
  if (muted) view.clear();
  return view;
}

void ProcessingClient::process(const AudioBufferView& inputs, const AudioBufferView& outputs) {
  blocksRendered.fetch_add(1, std::memory_order_relaxed);
  if (resetRequested.exchange(false)) {
    preHeadroomPeakMax_ = 0.0f;
    postMasterPeakMax_ = 0.0f;
    preHeadroomSumSquares_ = 0.0;
    postMasterSumSquares_ = 0.0;
    sampleCount_ = 0;
    blocks_ = 0;
    outputPeakMax_ = 0.0f;
    limiterGainMin_ = 1.0f;
  }
  drainChannelCommands();

  const std::int32_t inputChannels = inputs.channelCount();
  deviceInputChannels_.store(inputChannels, std::memory_order_relaxed);
  for (std::int32_t i = 0; i < std::min<std::int32_t>(kInputMeters, inputChannels); ++i) {
    const float* s = inputs.channel(i);
    deviceInputPeaks_[i].store(s != nullptr ? peakOf(s, inputs.frameCount()) : 0.0f, std::memory_order_relaxed);
  }

  const std::int32_t frames = std::max(0, outputs.frameCount());
  Measure pre;
  Measure post;
  float headroomGain = 1.0f;
  float outputPeak = 0.0f;
  float limiterGain = 1.0f;
  if (frames <= kMaxSubBlockFrames) {
    processBlock(inputs, outputs, frames, pre, post, headroomGain, outputPeak, limiterGain);
  } else {
    // Blocks longer than a channel's render buffer are rendered in sub-blocks.
    for (std::int32_t c = kMaxViewChannels; c < outputs.channelCount(); ++c) {
      if (float* s = outputs.channel(c)) std::memset(s, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    std::array<float*, kMaxViewChannels> inSlots{};
    std::array<float*, kMaxViewChannels> outSlots{};
    for (std::int32_t offset = 0; offset < frames; offset += kMaxSubBlockFrames) {
      const std::int32_t n = std::min(kMaxSubBlockFrames, frames - offset);
      const AudioBufferView in = subView(inputs, offset, n, inSlots);
      const AudioBufferView out = subView(outputs, offset, n, outSlots);
      Measure p;
      Measure q;
      float peak = 0.0f;
      float gain = 1.0f;
      processBlock(in, out, n, p, q, headroomGain, peak, gain);
      outputPeak = std::max(outputPeak, peak);
      limiterGain = std::min(limiterGain, gain);
      pre.peak = std::max(pre.peak, p.peak);
      pre.sumSquares += p.sumSquares;
      pre.samples += p.samples;
      post.peak = std::max(post.peak, q.peak);
      post.sumSquares += q.sumSquares;
      post.samples += q.samples;
    }
  }

  preHeadroomPeakMax_ = std::max(preHeadroomPeakMax_, pre.peak);
  postMasterPeakMax_ = std::max(postMasterPeakMax_, post.peak);
  preHeadroomSumSquares_ += pre.sumSquares;
  postMasterSumSquares_ += post.sumSquares;
  sampleCount_ += pre.samples;
  blocks_ += 1;
  outputPeakMax_ = std::max(outputPeakMax_, outputPeak);
  limiterGainMin_ = std::min(limiterGainMin_, limiterGain);
  pubPreHeadroomPeak_.store(pre.peak, std::memory_order_relaxed);
  pubPostMasterPeak_.store(post.peak, std::memory_order_relaxed);
  pubMixedChannelCount_.store(mixedChannelCount_, std::memory_order_relaxed);
  pubAudibleChannelCount_.store(audibleChannelCount_, std::memory_order_relaxed);
  pubAppliedHeadroomGain_.store(headroomGain, std::memory_order_relaxed);
  pubPreHeadroomPeakMax_.store(preHeadroomPeakMax_, std::memory_order_relaxed);
  pubPostMasterPeakMax_.store(postMasterPeakMax_, std::memory_order_relaxed);
  pubPreHeadroomSumSquares_.store(preHeadroomSumSquares_, std::memory_order_relaxed);
  pubPostMasterSumSquares_.store(postMasterSumSquares_, std::memory_order_relaxed);
  pubSampleCount_.store(sampleCount_, std::memory_order_relaxed);
  pubBlocks_.store(blocks_, std::memory_order_relaxed);
  pubOutputPeakMax_.store(outputPeakMax_, std::memory_order_relaxed);
  pubLimiterGainMin_.store(limiterGainMin_, std::memory_order_relaxed);
}

void ProcessingClient::processBlock(const AudioBufferView& inputs, const AudioBufferView& outputs, std::int32_t frames,
                                    Measure& pre, Measure& post, float& headroomGain, float& outputPeak,
                                    float& limiterGain) {
  TransportBlock block;
  blockEvents_.count = 0;
  if (transport_ != nullptr) {
    block = transport_->beginBlock(frames);
    if (eventSource_ != nullptr) {
      transport_->readTempoMapSnapshot(tempoSnapshot_);
      eventSource_->collectBlockEvents(block, tempoSnapshot_, blockEvents_);
      blockEvents_.count = std::min(blockEvents_.count, BlockEvents::kMaxEvents);
    }
    if (block.tempoMilliBpm != lastTempoMilliBpm_) {
      lastTempoMilliBpm_ = block.tempoMilliBpm;
      const double bpm = block.tempoMilliBpm / 1000.0;
      for (auto& channel : channels_) {
        if (!channel) continue;
        for (auto& processor : channel->processors) {
          if (processor) processor->setTempo(bpm);
        }
      }
    }
    const bool playing = block.playbackState == kPlaying;
    fillBlockTransport(block, playing);
    if (lastPlaybackState_ == kPlaying) {
      if (!playing || block.generation != lastGeneration_ || block.seeked || block.loopWrapped)
        releaseHeldNotes_ = true;
    } else if (playing && (block.seeked || block.loopWrapped)) {
      releaseHeldNotes_ = true;
    }
    if (block.generation != lastGeneration_) cutSound_ = true;
    lastPlaybackState_ = block.playbackState;
    lastGeneration_ = block.generation;
  }

  outputs.clear();

  const bool release = releaseHeldNotes_;
  releaseHeldNotes_ = false;
  const bool cut = cutSound_;
  cutSound_ = false;
  std::int32_t mixed = 0;
  std::int32_t audible = 0;
  const float tabTrim = tabPlaybackTrim.load(std::memory_order_relaxed);
  for (auto& slot : channels_) {
    if (!slot) continue;
    Channel& channel = *slot;
    const bool tabTrack = channel.sourceType() == VELMOR::AUDIO::kSourceMidiTabTrack;
    std::uint32_t count = 0;
    if (release && tabTrack) {
      for (std::uint32_t w = 0; w < channel.heldKeys.size(); ++w) {
        std::uint64_t bits = channel.heldKeys[w];
        channel.heldKeys[w] = 0;
        while (bits != 0 && count < BlockEvents::kMaxEvents) {
          const int b = std::countr_zero(bits);
          bits &= bits - 1;
          const std::uint32_t n = w * 64 + static_cast<std::uint32_t>(b);
          MidiScheduleEvent& e = channelEvents_[count++];
          e = MidiScheduleEvent{};
          e.status = 0x80;
          e.channel = static_cast<std::uint8_t>(n / 128);
          e.data1 = static_cast<std::uint8_t>(n % 128);
          e.samplePosition = block.blockStart;
        }
      }
    }
    if (cut && tabTrack) {
      // All sound off on every MIDI channel that played: a note-off leaves the release (seconds for
      // a cymbal or a pad) ringing after Stop, the instruments end those voices within a few ms.
      std::uint32_t used = channel.soundingMidiChannels;
      channel.soundingMidiChannels = 0;
      while (used != 0 && count < BlockEvents::kMaxEvents) {
        const int midiChannel = std::countr_zero(used);
        used &= used - 1;
        MidiScheduleEvent& e = channelEvents_[count++];
        e = MidiScheduleEvent{};
        e.status = 0xB0;
        e.channel = static_cast<std::uint8_t>(midiChannel);
        e.data1 = kAllSoundOff;
        e.samplePosition = block.blockStart;
      }
    }
    if (transport_ != nullptr) {
      const std::uint32_t id = channel.id();
      for (std::uint32_t i = 0; i < blockEvents_.count; ++i) {
        const MidiScheduleEvent& e = blockEvents_.events[i];
        if (e.channelId != id) continue;
        if (count >= BlockEvents::kMaxEvents) break;
        channelEvents_[count++] = e;
        if (e.flags == 0) {
          const std::uint32_t bit = (e.channel & 0x0Fu) * 128u + (e.data1 & 0x7Fu);
          const std::uint8_t kind = e.status & 0xF0;
          if (kind == 0x90 && e.data2 > 0) {
            channel.heldKeys[bit / 64] |= std::uint64_t{1} << (bit % 64);
            channel.soundingMidiChannels |= static_cast<std::uint16_t>(1u << (e.channel & 0x0Fu));
          } else if (kind == 0x80 || (kind == 0x90 && e.data2 == 0)) {
            channel.heldKeys[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
          }
        } else if (e.flags == 1) {
          channel.heldKeys.fill(0);
        }
      }
    }
    MidiEventView view;
    if (count > 0) {
      view.events = channelEvents_.data();
      view.count = count;
      view.blockStartSample = block.blockStart;
    }
    const AudioBufferView rendered = renderChannel(channel, inputs, frames, view);
    ++mixed;
    if (!channel.muted.load(std::memory_order_relaxed) && channel.outputLevel.load(std::memory_order_relaxed) > 0.0001f)
      ++audible;
    const float trim = tabTrack ? tabTrim : 1.0f;
    const std::int32_t mixChannels = std::min(outputs.channelCount(), rendered.channelCount());
    const std::int32_t mixFrames = std::min(frames, rendered.frameCount());
    for (std::int32_t j = 0; j < mixChannels; ++j) {
      float* out = outputs.channel(j);
      const float* in = rendered.channel(j);
      if (out == nullptr || in == nullptr) continue;
      for (std::int32_t k = 0; k < mixFrames; ++k) out[k] += trim * in[k];
    }
  }
  mixedChannelCount_ = mixed;
  audibleChannelCount_ = audible;

  if (metronome_ != nullptr && transport_ != nullptr && metronome_->enabled()) {
    transport_->readTempoMapSnapshot(tempoSnapshot_);
    tempoMap_.loadSnapshot(tempoSnapshot_);
    metronome_->render(block, tempoMap_, outputs);
  }

  std::uint64_t words = 0;
  for (auto& slot : channels_) {
    if (words >= kLevelWords) break;
    if (!slot) continue;
    const float level = std::clamp(slot->outputLevel.load(std::memory_order_relaxed), 0.0f, 1.0f);
    const std::uint32_t word = ((slot->id() & 0xFFFFu) << 16) | static_cast<std::uint32_t>(level * 1000.0f);
    channelLevels_[words++].store(word, std::memory_order_relaxed);
  }
  channelLevelCount_.store(words, std::memory_order_relaxed);

  pre = measureBlock(outputs);
  headroomGain = 1.0f;
  if (mixed >= 2) {
    headroomGain = std::pow(1.0f / static_cast<float>(mixed), headroomExponent.load(std::memory_order_relaxed));
    outputs.applyGain(headroomGain);
  }
  outputs.applyGain(masterCalibrationTrim.load(std::memory_order_relaxed) *
                    masterGain_.load(std::memory_order_relaxed));
  post = measureBlock(outputs);
  outputPeak = post.peak;
  limiterGain = 1.0f;
  if (outputLimiter.load(std::memory_order_relaxed)) {
    limiter_.setSampleRate(block.sampleRate);
    limiter_.process(outputs);
    limiterGain = limiter_.lowestGainLastCall();
    if (limiterGain < 1.0f) outputPeak = measureBlock(outputs).peak;
  } else {
    limiter_.reset();
  }

  if (transport_ != nullptr) transport_->advance(frames);
  renderedFrames_ += frames;
}

void ProcessingClient::fillBlockTransport(const TransportBlock& block, bool playing) {
  ProcessorTransport& t = blockTransport_;
  t.playing = playing;
  t.projectTimeSamples = block.blockStart;
  t.tempo = block.tempoMilliBpm / 1000.0;
  t.continuousTimeSamples = renderedFrames_;
  t.systemTimeNanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Musical time through the tempo map; a snapshot is read only when its revision moved.
  transport_->readTempoMapSnapshot(tempoSnapshot_);
  if (tempoSnapshot_.revision != transportTempoRevision_ || !transportTempoLoaded_) {
    transportTempoLoaded_ = transportTempoMap_.loadSnapshot(tempoSnapshot_);
    transportTempoRevision_ = tempoSnapshot_.revision;
  }
  double quarters = 0.0;
  if (transportTempoLoaded_ && transportTempoMap_.ticksPerQuarter() > 0) {
    const std::int64_t at = std::max<std::int64_t>(block.blockStart, 0);
    quarters = static_cast<double>(transportTempoMap_.sampleToTick(at)) / transportTempoMap_.ticksPerQuarter();
    // The tempo where the block starts: a score's later tempo changes live in
    // the map only, and the map's points carry the playback speed.
    std::uint32_t point = 0;
    while (point + 1 < transportTempoMap_.pointCount() && transportTempoMap_.pointAt(point + 1).sample <= at) ++point;
    const std::uint32_t milliBpm = transportTempoMap_.pointAt(point).tempoMilliBpm;
    if (milliBpm > 0) t.tempo = milliBpm / 1000.0;
  } else if (block.sampleRate > 0) {
    quarters = static_cast<double>(block.blockStart) / block.sampleRate * t.tempo / 60.0;
  }
  t.projectTimeMusic = quarters;
  const double barLength = 4.0 * t.timeSigNumerator / t.timeSigDenominator;
  t.barPositionMusic = std::floor(quarters / barLength) * barLength;
}

}  // namespace AUDIO_PROCESSING
