#include "print/PrintText.h"

#include <nlohmann/json.hpp>

#include "commands/CommandArgs.h"

namespace velmor {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims ASCII whitespace and the common Unicode spaces (U+00A0, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000, U+1680, U+0085) from both ends.
std::size_t unicodeSpaceAt(const std::string& s, std::size_t i) {
  auto u = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  if (isSpace(u(i))) return 1;
  if (u(i) == 0xC2 && (u(i + 1) == 0xA0 || u(i + 1) == 0x85)) return 2;
  if (u(i) == 0xE1 && u(i + 1) == 0x9A && u(i + 2) == 0x80) return 3;
  if (u(i) == 0xE2 && u(i + 1) == 0x80 &&
      ((u(i + 2) >= 0x80 && u(i + 2) <= 0x8A) || u(i + 2) == 0xA8 || u(i + 2) == 0xA9 || u(i + 2) == 0xAF))
    return 3;
  if (u(i) == 0xE2 && u(i + 1) == 0x81 && u(i + 2) == 0x9F) return 3;
  if (u(i) == 0xE3 && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;
  return 0;
}

}  // namespace

std::string trim_unicode_space(const std::string& s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t n = unicodeSpaceAt(s, b);
    if (!n) break;
    b += n;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back over one character and test it.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (unicodeSpaceAt(s, start) != e - start) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string next_print_label(std::atomic<std::uint64_t>& counter) {
  return kPrintLabelPrefix + std::to_string(counter.fetch_add(1));
}

std::optional<std::string> pdf_path_problem(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "PDF path must not contain a NUL character";
  if (path.empty() || path[0] != '/') return "PDF path must be absolute: " + path;
  return std::nullopt;
}

std::string effective_print_title(const std::string& title) {
  std::string t = trim_unicode_space(title);
  return t.empty() ? "Print" : t;
}

std::string print_window_label(const std::string& label) {
  std::string t = trim_unicode_space(label);
  return t.rfind(kPrintLabelPrefix, 0) == 0 ? t : std::string();
}

std::string document_title_script(const std::string& title) {
  return "document.title = " + nlohmann::json(title).dump() + ";";
}

PrintArgs read_print_args(const commands::CommandCall& call) {
  const commands::CommandArgs args(call);
  PrintArgs out;
  out.path = args.string("path");
  out.title = args.string("title");
  out.window_label = args.string("windowLabel");
  return out;
}

}  // namespace velmor
