#include "Transport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace AUDIO_PROCESSING {

TransportCommand TransportCommand::play(std::uint32_t preRollSamples) {
  TransportCommand c;
  c.type = Play;
  c.preRollSamples = preRollSamples;
  return c;
}
TransportCommand TransportCommand::pause() {
  TransportCommand c;
  c.type = Pause;
  return c;
}
TransportCommand TransportCommand::stop() { return TransportCommand{}; }
TransportCommand TransportCommand::seek(std::int64_t samplePosition) {
  TransportCommand c;
  c.type = Seek;
  c.samplePosition = std::max<std::int64_t>(0, samplePosition);
  return c;
}
TransportCommand TransportCommand::setLoopRange(std::int64_t startSample, std::int64_t endSample, bool enabled) {
  TransportCommand c;
  c.type = SetLoopRange;
  c.samplePosition = std::max<std::int64_t>(0, startSample);
  c.loopEndSample = std::max<std::int64_t>(0, endSample);
  c.loopEnabled = enabled;
  return c;
}
TransportCommand TransportCommand::setTempo(std::uint32_t tempoMilliBpm) {
  TransportCommand c;
  c.type = SetTempo;
  c.tempoMilliBpm = tempoMilliBpm;
  return c;
}

Transport::Transport() {
  publishState();
  std::lock_guard<std::mutex> lock(mutex_);
  publishTempoMapLocked();
}

void Transport::prepare(double sampleRate) {
  if (!std::isfinite(sampleRate) || !(sampleRate > 0.0)) sampleRate = 48000.0;
  const double rounded = std::round(sampleRate);  // halves away from zero
  sampleRate_ = static_cast<std::uint32_t>(std::clamp(rounded, 1.0, 4294967295.0));
  {
    // The score's map stays, re-rated: a stream opened (or opened again) after the schedules
    // were sent must still play them at their tempos.
    std::lock_guard<std::mutex> lock(mutex_);
    tempoMap_.setSampleRate(sampleRate_);
    publishTempoMapLocked();
  }
  publishState();
}

bool Transport::pushCommand(const TransportCommand& command) { return ring_.tryPush(command); }

bool Transport::hasRoomFor(std::size_t count) const {
  const std::uint64_t used = (ring_.writeIndex() - ring_.readIndex()) & (kRingSize - 1);
  return used + count <= kRingSize - 1;
}

void Transport::apply(const TransportCommand& command) {
  switch (command.type) {
    case TransportCommand::Play:
      playbackState_ = kPlaying;
      prerollTarget_ = position_;
      prerolling_ = command.preRollSamples != 0;
      if (command.preRollSamples != 0) position_ -= command.preRollSamples;
      break;
    case TransportCommand::Pause: playbackState_ = kPaused; break;
    case TransportCommand::Stop:
      if (playbackState_ != kStopped || position_ != 0) {
        ++generation_;
        playbackState_ = kStopped;
        position_ = 0;
      }
      prerolling_ = false;
      break;
    case TransportCommand::Seek:
      seeked_ = true;
      prerolling_ = false;
      position_ = std::max<std::int64_t>(0, command.samplePosition);
      break;
    case TransportCommand::SetTempo: tempoMilliBpm_ = std::max<std::uint32_t>(1000, command.tempoMilliBpm); break;
    case TransportCommand::SetLoopRange:
      loopEnabled_ = command.loopEnabled;
      loopStartSample_ = std::max<std::int64_t>(0, command.samplePosition);
      loopEndSample_ = std::max<std::int64_t>(0, command.loopEndSample);
      break;
    default: break;
  }
}

std::uint64_t Transport::applyQueuedCommands() {
  TransportCommand command;
  bool applied = false;
  while (ring_.tryPop(command)) {
    apply(command);
    applied = true;
  }
  if (applied) publishState();
  return generation_;
}

TransportBlock Transport::beginBlock(std::int32_t frames) {
  TransportCommand command;
  while (ring_.tryPop(command)) apply(command);
  publishState();
  TransportBlock block;
  block.playbackState = playbackState_;
  block.sampleRate = sampleRate_;
  block.position = position_;
  block.generation = generation_;
  block.tempoMilliBpm = tempoMilliBpm_;
  block.blockStart = position_;
  block.frames = std::max<std::int32_t>(0, frames);
  block.loopWrapped = loopWrapped_;
  block.loopWrapPosition = loopWrapPosition_;
  block.seeked = seeked_;
  block.prerolling = prerolling_;
  block.prerollTarget = prerollTarget_;
  loopWrapped_ = false;
  seeked_ = false;
  return block;
}

void Transport::advance(std::int32_t frames) {
  if (playbackState_ == kPlaying) {
    const std::int64_t step = std::max<std::int32_t>(0, frames);
    if (position_ > std::numeric_limits<std::int64_t>::max() - step) {
      position_ = std::numeric_limits<std::int64_t>::max();
    } else {
      position_ += step;
    }
  }
  if (prerolling_ && position_ >= prerollTarget_) prerolling_ = false;
  if (loopEnabled_ && loopStartSample_ < loopEndSample_ && position_ >= loopEndSample_) {
    loopWrapPosition_ = loopStartSample_;
    loopWrapped_ = true;
    position_ = loopStartSample_ + (position_ - loopEndSample_) % (loopEndSample_ - loopStartSample_);
  }
  publishState();
}

void Transport::publishState() {
  TransportState state;
  state.playbackState = playbackState_;
  state.sampleRate = sampleRate_;
  state.samplePosition = prerolling_ ? prerollTarget_ : position_;
  state.generation = generation_;
  state.tempoMilliBpm = tempoMilliBpm_;
  publishedState_.store(state);
}

TransportState Transport::readState() const {
  TransportState state;
  publishedState_.load(state);
  return state;
}

void Transport::publishTempoMapLocked() {
  TempoMapSnapshot snapshot;
  tempoMap_.snapshotInto(snapshot);
  publishedTempoMap_.store(snapshot);
}

TempoMapSnapshot Transport::readTempoMapSnapshot() const {
  TempoMapSnapshot snapshot;
  publishedTempoMap_.load(snapshot);
  return snapshot;
}

void Transport::readTempoMapSnapshot(TempoMapSnapshot& out) const { publishedTempoMap_.load(out); }

void Transport::resetTempoMap(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, std::uint32_t tempoMilliBpm) {
  std::lock_guard<std::mutex> lock(mutex_);
  tempoMap_.reset(sampleRate, ticksPerQuarter, tempoMilliBpm);
  publishTempoMapLocked();
}

bool Transport::loadTempoMap(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, const std::uint64_t* ticks,
                             const std::uint32_t* tempos, std::uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tempoMap_.load(sampleRate, ticksPerQuarter, ticks, tempos, count)) return false;
  publishTempoMapLocked();
  return true;
}

void Transport::resetTempo(std::uint32_t tempoMilliBpm) {
  std::lock_guard<std::mutex> lock(mutex_);
  tempoMap_.reset(tempoMap_.sampleRate(), tempoMap_.ticksPerQuarter(), tempoMilliBpm);
  publishTempoMapLocked();
}

void Transport::setTempoScale(double scale) {
  std::lock_guard<std::mutex> lock(mutex_);
  tempoMap_.setTempoScale(scale);
  publishTempoMapLocked();
}

std::uint64_t Transport::sampleToTick(std::int64_t samplePosition) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tempoMap_.sampleToTick(samplePosition);
}

std::int64_t Transport::tickToSample(std::uint64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tempoMap_.tickToSample(tick);
}

TempoMap Transport::copyTempoMap() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tempoMap_;
}

std::uint32_t Transport::tempoMapRevision() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tempoMap_.revision();
}

}  // namespace AUDIO_PROCESSING
