#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace VELMOR::SHELL {

struct SipHash128 {
  std::uint64_t h1 = 0;  // first half of the 128-bit result (bytes 0-7, little-endian)
  std::uint64_t h2 = 0;  // second half (bytes 8-15)
};

// SipHash-1-3 with 128-bit output over `bytes` as they are (no length or terminator
// added), keyed by the two 64-bit words k0 and k1.
SipHash128 sipHash13x128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

inline SipHash128 sipHash13x128(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
  return sipHash13x128(k0, k1, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace VELMOR::SHELL
