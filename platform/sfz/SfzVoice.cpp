/*
 * Moves a read position through a sample and adds the interpolated frames to the caller's buffers.
 * Starting a voice fixes its base step, side gains and envelope, and has to come before rendering,
 * which advances by the current step. The voice ends when its envelope is done or an unlooped
 * sample runs out; a release starts the fade and also stops a sustain loop from wrapping. Region
 * and sample are kept as pointers, so both must outlive the sounding voice.
 */
#include "sfz/SfzVoice.h"

#include <algorithm>
#include <cmath>

#include "sfz/SfzLimits.h"

namespace VELMOR::SFZ {
namespace {

constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kSqrt2 = 1.41421356237309504880;

// Blends a flat gain of 1 with the squared velocity; a negative veltrack makes soft notes the
// louder ones. Veltrack 50 at velocity 64 gives 0.5 + 0.5 * 0.254 = 0.627.
double velocityGain(double veltrack, int velocity) {
  const double curve = (velocity / 127.0) * (velocity / 127.0);
  const double amount = std::fabs(veltrack) / 100.0;
  return (1.0 - amount) + amount * (veltrack < 0 ? 1.0 - curve : curve);
}

// Wheel -8192 with a bendDown of -1200 gives -1200 cents. The two divisors let both ends of the
// wheel reach the full range.
double bendCents(const Region& r, int wheel) {
  return wheel >= 0 ? wheel * r.bendUp / 8191.0 : wheel * -r.bendDown / 8192.0;
}

}  // namespace

void SfzVoice::start(const Region& region, const Sample& sample, int key, int velocity, double outputRate,
                     int pitchWheel, std::uint64_t age) {
  region_ = &region;
  sample_ = &sample;
  key_ = key;
  age_ = age;
  active_ = true;
  released_ = false;
  sustained = false;
  noteHeld = true;
  position_ = static_cast<double>(region.offset);

  const double cents = (key - region.keyCenter) * region.pitchKeytrack + region.transpose * 100.0 + region.tuneCents;
  baseStep_ =
      std::clamp(std::exp2(cents / 1200.0) * sample.sampleRate / outputRate, 1.0 / kMaxPitchRatio, kMaxPitchRatio);
  setPitchWheel(pitchWheel);

  const double gain = std::pow(10.0, region.volumeDb / 20.0) * velocityGain(region.ampVeltrack, velocity);
  if (sample.channels == 1) {
    // Equal power, with the centre at unity on both sides.
    const double angle = (region.pan + 100.0) / 200.0 * kHalfPi;
    gainLeft_ = static_cast<float>(gain * std::cos(angle) * kSqrt2);
    gainRight_ = static_cast<float>(gain * std::sin(angle) * kSqrt2);
  } else {
    // Stereo samples are balanced, not panned: pan 50 halves the left side and leaves the right at
    // 1.
    gainLeft_ = static_cast<float>(gain * (region.pan > 0 ? 1.0 - region.pan / 100.0 : 1.0));
    gainRight_ = static_cast<float>(gain * (region.pan < 0 ? 1.0 + region.pan / 100.0 : 1.0));
  }
  envelope_.start(region.ampeg, outputRate);
}

void SfzVoice::release() {
  noteHeld = false;
  sustained = false;
  if (!active_ || released_ || region_->loopMode == LoopMode::OneShot) return;
  released_ = true;
  envelope_.release();
}

void SfzVoice::fastRelease() {
  noteHeld = false;
  sustained = false;
  if (!active_) return;
  // Neither released_ nor the loop mode is checked, so one-shots and voices already fading get the
  // short release too.
  released_ = true;
  envelope_.release(kFastReleaseSeconds);
}

void SfzVoice::setPitchWheel(int value) {
  if (region_ == nullptr) return;
  // Bends from baseStep_, not step_, so repeated wheel moves do not add up.
  step_ = std::clamp(baseStep_ * std::exp2(bendCents(*region_, value) / 1200.0), 1.0 / kMaxPitchRatio, kMaxPitchRatio);
}

void SfzVoice::render(float* left, float* right, int frames, float scale) {
  if (!active_) return;
  const Region& r = *region_;
  const float* sl = sample_->channel(0);
  const float* sr = sample_->channel(1);
  const bool stereo = sample_->channels > 1;
  const float gl = gainLeft_ * scale;
  const float gr = gainRight_ * scale;
  const auto end = static_cast<double>(r.end);
  const auto loopStart = static_cast<double>(r.loopStart);
  const double loopLength = static_cast<double>(r.loopEnd + 1 - r.loopStart);
  const double loopLimit = static_cast<double>(r.loopEnd + 1);

  for (int i = 0; i < frames; ++i) {
    const float env = envelope_.next();
    if (envelope_.done()) {
      active_ = false;
      return;
    }
    const bool looping = r.loopMode == LoopMode::Continuous || (r.loopMode == LoopMode::Sustain && !released_);
    const auto index = static_cast<std::int64_t>(position_);
    const auto frac = static_cast<float>(position_ - static_cast<double>(index));
    // Past the loop end the next frame is the loop start; past the end, a guard zero.
    const std::int64_t next = (looping && index + 1 > r.loopEnd) ? r.loopStart : index + 1;
    const float a = sl[index] + (sl[next] - sl[index]) * frac;
    const float b = stereo ? sr[index] + (sr[next] - sr[index]) * frac : a;
    left[i] += a * gl * env;
    right[i] += b * gr * env;

    position_ += step_;
    if (looping) {
      // fmod keeps the fraction and copes with a step longer than the loop: with loop frames 960
      // to 2879, position 2880.5 becomes 960.5.
      if (position_ >= loopLimit) position_ = loopStart + std::fmod(position_ - loopStart, loopLength);
    } else if (position_ > end) {
      active_ = false;
      return;
    }
  }
}

}  // namespace VELMOR::SFZ
