#include "ipc/JsonUnicodeText.h"

#include "ipc/JsonText.h"
#include "jsontext/Utf8.h"

namespace IPC {
namespace {

// Four hex digits of a \u escape, from `i` on.
bool readHex4(std::string_view text, std::size_t& i, unsigned& value) {
  if (text.size() - i < 4) return false;
  value = 0;
  for (int n = 0; n < 4; ++n) {
    const char c = text[i++];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return true;
}

// The character of a \u escape whose "\u" has been read, a surrogate pair as one.
// JSON writers escape control characters so, a NUL included: such a folder must
// be read to be refused by name, not make the whole list unreadable.
bool readUnicodeEscape(std::string_view text, std::size_t& i, std::string& out) {
  unsigned cp = 0;
  if (!readHex4(text, i, cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    unsigned low = 0;
    if (text.size() - i < 2 || text[i] != '\\' || text[i + 1] != 'u') return false;
    i += 2;
    if (!readHex4(text, i, low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  VELMOR::JSONTEXT::appendUtf8(out, cp);
  return true;
}

}  // namespace

bool readJsonString(std::string_view text, std::size_t& i, std::string& out) {
  out.clear();
  ++i;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= text.size()) return false;
    switch (text[i++]) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        if (!readUnicodeEscape(text, i, out)) return false;
        break;
      default: return false;
    }
  }
  return false;
}


bool getUnicodeStringField(std::string_view payload, const char* name, std::string& out) {
  std::string raw;
  if (!getRawField(payload, name, raw)) return false;
  std::size_t i = 0;
  std::string value;
  if (!readJsonString(raw, i, value) || i != raw.size()) return false;
  out = std::move(value);
  return true;
}

}  // namespace IPC
