#pragma once

#include <cstdint>

namespace AUDIO_PROCESSING {

// Driver samples <-> the engine's float blocks. Fixed-size inner loops over
// independent samples (16, then 4, then single samples) so that the compiler
// turns them into vector code at the build's optimisation level.

namespace detail {
inline float int32Sample(std::int32_t v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); }
inline std::int32_t floatSample(float x) {
  x = x == x ? x : 0.0f;  // NaN becomes silence
  x = x < -1.0f ? -1.0f : x;
  x = x > 1.0f ? 1.0f : x;
  // In double, where 2147483647 is exact: the limit then needs no branch.
  double scaled = static_cast<double>(x) * 2147483648.0;
  scaled = scaled < 2147483647.0 ? scaled : 2147483647.0;
  return static_cast<std::int32_t>(scaled);
}
}  // namespace detail

// 32-bit signed integers to float: x * 2^-31, in 32-bit float arithmetic.
inline void int32ToFloat(const std::int32_t* __restrict in, float* __restrict out, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    for (int k = 0; k < 16; ++k) out[i + k] = detail::int32Sample(in[i + k]);
  }
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; ++k) out[i + k] = detail::int32Sample(in[i + k]);
  }
  for (; i < count; ++i) out[i] = detail::int32Sample(in[i]);
}

// Float to 32-bit signed integers: limited to -1..+1, times 2^31, toward zero,
// at most 2147483647 (+1.0 gives 2147483647, -1.0 gives -2147483648).
inline void floatToInt32(const float* __restrict in, std::int32_t* __restrict out, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; ++k) out[i + k] = detail::floatSample(in[i + k]);
  }
  for (; i < count; ++i) out[i] = detail::floatSample(in[i]);
}

}  // namespace AUDIO_PROCESSING
