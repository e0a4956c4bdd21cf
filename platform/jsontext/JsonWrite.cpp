/*
 * Turns arbitrary bytes into JSON text and checks text that claims to be JSON already. Escaping
 * walks the input once, copying plain runs whole and deciding byte by byte only where a run stops.
 * The fallback for raw text that does not parse goes through the same escaping, so it too ends up
 * as a valid JSON string.
 */
#include "jsontext/JsonWrite.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace VELMOR::JSONTEXT {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    // A sequence cut off by the end of the text counts as invalid rather than being read past the
    // end.
    if (i + k >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return b >= lo && b <= hi;
  };
  // The ranges leave out what UTF-8 forbids: 0xC0 and 0xC1, and low second bytes after 0xE0 or
  // 0xF0, would be overlong forms; 0xED stops at 0x9F to exclude surrogates; 0xF4 stops at 0x8F to
  // end at U+10FFFF. The bytes E2 82 AC give 3.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

}  // namespace

namespace {

// The bytes copied as they are: ASCII from the space up, but the quote and the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 up stay false because they must first be checked as UTF-8.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

bool isPlainByte(unsigned char c) { return kPlainByte[c]; }

}  // namespace

bool isPlainJsonText(std::string_view text) {
  for (const char c : text) {
    if (!isPlainByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void appendEscapedJson(std::string& out, std::string_view text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    // Plain text goes over in runs, not byte by byte.
    std::size_t run = i;
    while (run < size && isPlainByte(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      // The run reached the end, and there is no byte left to look at below.
      if (i == size) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    // Each continue goes on with the outer loop; only the default case reaches the checks after
    // the switch.
    switch (c) {
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      default: break;
    }
    if (c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escaped, sizeof escaped);
      ++i;
    } else if (const std::size_t n = utf8SequenceLength(text, i); n > 0) {
      out.append(text.data() + i, n);
      i += n;
    } else {
      // One byte is replaced and the scan resumes at the next, so E2 82 followed by 'A' gives two
      // replacement characters and then the 'A'.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
}

std::string escapeJson(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  appendEscapedJson(out, text);
  return out;
}

std::string formatReal(double value) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) value = 0.0;
  char buf[64];
  // Six decimals are kept, so 0.0000001 is written as 0.000000.
  std::snprintf(buf, sizeof buf, "%f", value);
  return buf;
}

bool isValidJson(std::string_view text) { return nlohmann::json::accept(text); }

std::string sanitizeRawJson(std::string_view text) {
  if (text.empty() || text == "{}") return "{}";
  // Any complete value passes, not just objects: 12 stays 12, while abc fails and becomes "abc" in
  // quotes.
  if (isValidJson(text)) return std::string(text);
  return "\"" + escapeJson(text) + "\"";
}

}  // namespace VELMOR::JSONTEXT
