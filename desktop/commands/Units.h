#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/CommandLimits.h"

// User values to the engine's integer thousandths: × 1000, rounded to the
// nearest integer with halves away from zero, then held to the command's range.
// Tempo and metronome gains are worked out in double precision, channel, master
// and live-input gain and pan in single precision (as the page's values are).
namespace velmor::commands {

inline double milli(double value, double lo, double hi) { return std::clamp(std::round(value * 1000.0), lo, hi); }

inline std::uint32_t tempo_milli_bpm(double bpm) {
  return static_cast<std::uint32_t>(milli(bpm, limits::kMinTempoMilliBpm, limits::kMaxU32));
}
inline std::uint32_t tempo_scale_milli(double scale) {
  return static_cast<std::uint32_t>(milli(scale, limits::kMinTempoScaleMilli, limits::kMaxU32));
}
inline std::uint32_t metronome_gain_milli(double gain) {
  return static_cast<std::uint32_t>(milli(gain, 0, limits::kMaxGainMilli));
}

inline std::uint32_t gain_milli(float gain) {
  const float product = gain * 1000.0f;
  return static_cast<std::uint32_t>(std::clamp(std::round(product), 0.0f, static_cast<float>(limits::kMaxGainMilli)));
}
inline std::int32_t pan_milli(float pan) {
  const float product = pan * 1000.0f;
  const auto bound = static_cast<float>(limits::kMaxPanMilli);
  return static_cast<std::int32_t>(std::clamp(std::round(product), -bound, bound));
}

// Finite and not below zero (negative zero passes).
inline bool valid_gain(double gain) { return std::isfinite(gain) && gain >= 0; }
// Finite and above zero.
inline bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace velmor::commands
