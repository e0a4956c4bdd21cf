/*
 * Produces one gain value per call of next(), moving through the stages by counting frames or
 * adding a fixed step. start() turns seconds into counts and steps and must come before the first
 * next(), because a fresh envelope is already done. Sustain lasts until release() is called, even
 * at level zero; only the release stage leads to done.
 */
#pragma once

// The amplifier envelope of one voice: delay, attack, hold, decay, sustain and
// release as straight segments, advanced one frame at a time.

#include <algorithm>
#include <cstdint>

#include "sfz/SfzLimits.h"
#include "sfz/SfzRegion.h"

namespace VELMOR::SFZ {

class SfzEnvelope {
 public:
  void start(const AmpEnvelope& envelope, double sampleRate) {
    // Set first, because frames() below converts with it.
    sampleRate_ = sampleRate;
    level_ = static_cast<float>(envelope.start);
    sustain_ = static_cast<float>(envelope.sustain);
    delayLeft_ = frames(envelope.delay);
    holdFrames_ = frames(envelope.hold);
    const double attack = frames(envelope.attack);
    const double decay = frames(envelope.decay);
    // At 48000 Hz an attack of 0.01 s is 480 frames, so a start of 0 gives steps of 1/480. With no
    // attack the step of 1 reaches full level in one frame.
    attackStep_ = attack > 0 ? static_cast<float>((1.0 - envelope.start) / attack) : 1.0f;
    decayStep_ = decay > 0 ? static_cast<float>((1.0 - envelope.sustain) / decay) : 1.0f;
    releaseSeconds_ = std::max(envelope.release, kMinReleaseSeconds);
    stage_ = delayLeft_ > 0 ? Stage::Delay : Stage::Attack;
  }

  // From wherever it is, down to silence over `seconds` (the region's release when < 0).
  void release(double seconds = -1.0) {
    if (stage_ == Stage::Done) return;
    const double time = seconds < 0 ? releaseSeconds_ : std::max(seconds, kMinReleaseSeconds);
    // During the delay level_ already holds the attack's start level though silence is being
    // output; without this the release would jump up to it.
    if (stage_ == Stage::Delay) level_ = 0.0f;
    // The step is measured from the current level, so a second call replaces a running release.
    // The shortest time, 0.002 s, is 96 frames at 48000 Hz.
    releaseStep_ = static_cast<float>(level_ / std::max(1.0, time * sampleRate_));
    stage_ = Stage::Release;
  }

  bool releasing() const { return stage_ == Stage::Release; }
  bool done() const { return stage_ == Stage::Done; }

  float next() {
    switch (stage_) {
      case Stage::Delay:
        if (--delayLeft_ <= 0) stage_ = Stage::Attack;
        return 0.0f;
      case Stage::Attack:
        level_ += attackStep_;
        if (level_ >= 1.0f) {
          level_ = 1.0f;
          holdLeft_ = holdFrames_;
          // An empty hold is skipped here because the Hold case outputs a frame before it can
          // leave.
          stage_ = holdLeft_ > 0 ? Stage::Hold : Stage::Decay;
        }
        return level_;
      case Stage::Hold:
        if (--holdLeft_ <= 0) stage_ = Stage::Decay;
        return level_;
      case Stage::Decay:
        level_ -= decayStep_;
        // Landing exactly on the sustain level removes any overshoot from the last step.
        if (level_ <= sustain_) {
          level_ = sustain_;
          stage_ = Stage::Sustain;
        }
        return level_;
      case Stage::Sustain: return level_;
      case Stage::Release:
        level_ -= releaseStep_;
        if (level_ <= 0.0f) {
          level_ = 0.0f;
          stage_ = Stage::Done;
        }
        return level_;
      case Stage::Done: break;
    }
    return 0.0f;
  }

 private:
  enum class Stage : std::uint8_t { Delay, Attack, Hold, Decay, Sustain, Release, Done };

  std::int64_t frames(double seconds) const { return static_cast<std::int64_t>(seconds * sampleRate_ + 0.5); }

  Stage stage_ = Stage::Done;
  double sampleRate_ = kDefaultSampleRate;
  double releaseSeconds_ = kMinReleaseSeconds;
  float level_ = 0.0f;
  float sustain_ = 1.0f;
  float attackStep_ = 1.0f;
  float decayStep_ = 1.0f;
  float releaseStep_ = 1.0f;
  std::int64_t delayLeft_ = 0;
  std::int64_t holdFrames_ = 0;
  std::int64_t holdLeft_ = 0;
};

}  // namespace VELMOR::SFZ
