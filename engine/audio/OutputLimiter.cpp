#include "OutputLimiter.h"

#include <algorithm>
#include <cmath>

namespace AUDIO_PROCESSING {
namespace {

// The largest magnitude of one frame over the channels; NaN counts as silence.
inline float framePeak(const AudioBufferView& view, std::int32_t frame) {
  float peak = 0.0f;
  for (std::int32_t c = 0; c < view.channelCount(); ++c) {
    const float* s = view.channel(c);
    if (s == nullptr) continue;
    const float a = std::fabs(s[frame]);
    if (a > peak) peak = a;
  }
  return peak;
}

}  // namespace

void OutputLimiter::setSampleRate(double sampleRate) {
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) sampleRate = 48000.0;
  if (sampleRate == sampleRate_) return;
  sampleRate_ = sampleRate;
  recovery_ = std::exp(-1.0 / (kRecoverySeconds * sampleRate));
}

void OutputLimiter::process(const AudioBufferView& view) {
  lowestGain_ = static_cast<float>(gain_);
  if (recovery_ == 0.0) setSampleRate(0.0);
  const std::int32_t frames = view.frameCount();
  if (view.channelCount() < 1 || frames < 1) return;

  std::int32_t i = 0;
  if (gain_ == 1.0) {
    // At rest nothing is touched until the first frame over the ceiling.
    while (i < frames && framePeak(view, i) <= kCeiling) ++i;
  }
  constexpr double kTarget = 1.0 + kRecoveryOvershoot;
  double gain = gain_;
  double lowest = gain;
  for (; i < frames; ++i) {
    if (gain < 1.0) {
      gain = kTarget - (kTarget - gain) * recovery_;
      if (gain > 1.0) gain = 1.0;
    }
    float g = static_cast<float>(gain);
    const float peak = framePeak(view, i);
    // The test is made on the product as it will be rounded, so nothing lands a hair over.
    if (peak * g > kCeiling) {
      // Infinite input is beyond limiting; the mix sanitises its channels before this.
      if (!std::isfinite(peak)) continue;
      g = kCeiling / peak;
      while (peak * g > kCeiling) g = std::nextafter(g, 0.0f);
      gain = g;
    }
    if (g == 1.0f) continue;
    lowest = std::min(lowest, gain);
    for (std::int32_t c = 0; c < view.channelCount(); ++c) {
      if (float* s = view.channel(c)) s[i] *= g;
    }
  }
  gain_ = gain;
  lowestGain_ = static_cast<float>(lowest);
}

}  // namespace AUDIO_PROCESSING
