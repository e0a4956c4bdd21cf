#pragma once

#include <cmath>
#include <cstdint>

namespace AUDIO_PROCESSING {

// The plain largest absolute sample value of a rendered channel; 0 for none.
inline float measurePeak(const float* samples, std::int32_t frames) {
  float peak = 0.0f;
  if (samples == nullptr) return peak;
  for (std::int32_t i = 0; i < frames; ++i) peak = std::fmax(peak, std::fabs(samples[i]));
  return peak;
}

}  // namespace AUDIO_PROCESSING
