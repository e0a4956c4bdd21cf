#include "SipHash.h"

#include <bit>

namespace VELMOR::SHELL {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {  // one compression round (the "1" of 1-3)
    v3 ^= m;
    round();
    v0 ^= m;
  }

  std::uint64_t finish() {  // three finalisation rounds (the "3")
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t loadLittleEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return value;
}

}  // namespace

SipHash128 sipHash13x128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // 128-bit output
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(loadLittleEndian(bytes.data() + i, 8));
  const std::uint64_t last =
      (static_cast<std::uint64_t>(bytes.size()) << 56) | loadLittleEndian(bytes.data() + whole, bytes.size() - whole);
  s.compress(last);
  SipHash128 out;
  s.v2 ^= 0xee;
  out.h1 = s.finish();
  s.v1 ^= 0xdd;
  out.h2 = s.finish();
  return out;
}

}  // namespace VELMOR::SHELL
