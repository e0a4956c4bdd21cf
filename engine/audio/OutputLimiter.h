#pragma once

#include <cstdint>

#include "devices/DeviceTypes.h"

namespace AUDIO_PROCESSING {

// The safety limiter on the master output: keeps every sample that leaves for the
// device at or under the ceiling, so a loud mix is turned down instead of clipped by
// the driver. The frame that would go over sets the gain at once (no look-ahead, so
// no latency), the same gain on every channel so the stereo image holds; the gain
// then recovers with an 80 ms time constant, aimed a little past unity so that it
// reaches exactly 1.0 within about 0.4 s. At unity the samples pass untouched, bit
// for bit. Audio thread only; no allocation, no lock, no denormal state.
class OutputLimiter {
 public:
  static constexpr float kCeiling = 0.98855309f;  // -0.1 dBFS
  static constexpr double kRecoverySeconds = 0.08;
  // The recovery aims at this much reduction below none, so it ends in finite time.
  static constexpr double kRecoveryOvershoot = 0.01;

  // The recovery is timed for this rate; a non-finite or non-positive rate counts as 48000.
  void setSampleRate(double sampleRate);
  // Limits the view in place.
  void process(const AudioBufferView& view);
  // Back to unity at once.
  void reset() { gain_ = 1.0; }

  // The gain now applied (1.0 at rest) and the lowest gain applied by the last process call.
  float gain() const { return static_cast<float>(gain_); }
  float lowestGainLastCall() const { return lowestGain_; }

 private:
  double sampleRate_ = 0.0;
  double recovery_ = 0.0;  // share of the distance to the recovery target kept per sample
  double gain_ = 1.0;
  float lowestGain_ = 1.0f;
};

}  // namespace AUDIO_PROCESSING
