#pragma once

#include <cstdint>

namespace AUDIO_PROCESSING {

// Driver samples <-> the engine's float blocks. Plain loops over independent
// samples so that the compiler vectorises them.

// 32-bit signed integers to float: x * 2^-31, in 32-bit float arithmetic.
inline void int32ToFloat(const std::int32_t* __restrict in, float* __restrict out, std::int32_t count) {
  constexpr float kScale = 1.0f / 2147483648.0f;
  for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * kScale;
}

// Float to 32-bit signed integers: limited to -1..+1, times 2^31, toward zero,
// at most 2147483647. A NaN sample becomes silence.
inline void floatToInt32(const float* __restrict in, std::int32_t* __restrict out, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    float x = in[i];
    x = x == x ? x : 0.0f;
    x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    const float scaled = x * 2147483648.0f;
    out[i] = scaled >= 2147483648.0f ? 2147483647 : static_cast<std::int32_t>(scaled);
  }
}

}  // namespace AUDIO_PROCESSING
