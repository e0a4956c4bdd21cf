#include "commands/WhiteSpace.h"

namespace velmor::commands {
namespace {

// The code point that starts at `at` and its length in bytes; length 0 for bytes
// that are no UTF-8.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || at + n > text.size()) return {0, 0};
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    const auto cont = static_cast<unsigned char>(text[at + i]);
    if ((cont >> 6) != 2) return {0, 0};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, n};
}

// The start of the code point that ends at `end` (exclusive).
std::size_t start_before(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) >> 6) == 2) --at;
  return at;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, n] = decode_at(text, begin);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t at = start_before(text, end);
    const auto [c, n] = decode_at(text, at);
    if (n == 0 || at + n != end || !is_white_space(c)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::uint32_t> parse_index_text(std::string_view text) {
  std::string_view digits = trim_white_space(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char d : digits) {
    if (d < '0' || d > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(d - '0');
    if (value > 4294967295ull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace velmor::commands
