#include "Vst3Text.h"

#include "jsontext/Utf8.h"

namespace VELMOR::VST3 {
using JSONTEXT::appendUtf8;  // header-only: the module layer links no JSON code

std::string fixedText(const char8* field, std::size_t size) {
  std::size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return std::string(field, length);
}

std::string fixedText(const char16* field, std::size_t size) {
  std::string out;
  constexpr char32_t kReplacement = 0xFFFD;
  for (std::size_t i = 0; i < size && field[i] != 0; ++i) {
    const char32_t unit = field[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const char32_t next = i + 1 < size ? field[i + 1] : 0;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
      } else {
        appendUtf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::vector<std::string> splitSubCategories(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    items.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return items;
}

namespace {

std::string hexInOrder(const std::array<uint8, 16>& id, const int (&order)[16]) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (int index : order) {
    text += kDigits[id[index] >> 4];
    text += kDigits[id[index] & 0x0F];
  }
  return text;
}

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string classIdText(const std::array<uint8, 16>& id) {
  static const int kOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return hexInOrder(id, kOrder);
}

std::string classIdComText(const std::array<uint8, 16>& id) {
  // The first three groups reversed.
  static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  return hexInOrder(id, kOrder);
}

bool classIdMatches(const std::array<uint8, 16>& id, const std::string& text) {
  if (text.size() != 32) return false;
  const std::string wanted = upperCase(text);
  return wanted == classIdText(id) || wanted == classIdComText(id);
}

}  // namespace VELMOR::VST3
