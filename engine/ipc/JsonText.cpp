#include "JsonText.h"

#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>

namespace IPC {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skipBlanks(std::string_view t, std::size_t& pos) {
  while (pos < t.size() && isBlank(t[pos])) ++pos;
}

// What the escape `\<letter>` stands for, or '\0' when the letter makes no escape of ours.
char unescapedChar(char letter) {
  switch (letter) {
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

std::string_view trimBlanks(std::string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

// Moves past a string (any escape accepted); false when it does not end.
bool skipString(std::string_view t, std::size_t& pos) {
  ++pos;
  while (pos < t.size()) {
    const char c = t[pos];
    if (c == '\\') {
      pos += 2;
      continue;
    }
    ++pos;
    if (c == '"') return true;
  }
  return false;
}

// Moves past one member value of an object without judging it.
bool skipValue(std::string_view t, std::size_t& pos) {
  if (pos >= t.size()) return false;
  const char c = t[pos];
  if (c == '"') return skipString(t, pos);
  if (c == '{' || c == '[') {
    int depth = 0;
    while (pos < t.size()) {
      const char d = t[pos];
      if (d == '"') {
        if (!skipString(t, pos)) return false;
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if (d == '}' || d == ']') {
        if (--depth == 0) {
          ++pos;
          return true;
        }
      }
      ++pos;
    }
    return false;
  }
  const std::size_t start = pos;
  while (pos < t.size() && t[pos] != ',' && t[pos] != '}') ++pos;
  return !trimBlanks(t.substr(start, pos - start)).empty();
}

}  // namespace

bool parseJsonString(std::string_view text, std::size_t& position, std::string& out) {
  if (position >= text.size() || text[position] != '"') return false;
  out.clear();
  std::size_t pos = position + 1;
  while (pos < text.size()) {
    // Text between escapes is copied in one go.
    std::size_t run = pos;
    while (run < text.size() && text[run] != '"' && text[run] != '\\') ++run;
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos >= text.size()) break;
    if (text[pos] == '"') {
      position = pos + 1;
      return true;
    }
    if (pos + 1 >= text.size()) return false;
    const char unescaped = unescapedChar(text[pos + 1]);
    if (unescaped == '\0') return false;
    out.push_back(unescaped);
    pos += 2;
  }
  return false;
}

namespace {

// Moves past a string that parseJsonString would accept, without copying it.
bool skipValidString(std::string_view text, std::size_t& position) {
  if (position >= text.size() || text[position] != '"') return false;
  std::size_t pos = position + 1;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      position = pos + 1;
      return true;
    }
    if (c == '\\') {
      if (pos + 1 >= text.size()) return false;
      // A \u escape is skipped whole, for the readers that decode it.
      if (text[pos + 1] == 'u') {
        if (text.size() - pos < 6) return false;
        for (std::size_t k = pos + 2; k < pos + 6; ++k) {
          if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
        }
        pos += 6;
        continue;
      }
      if (unescapedChar(text[pos + 1]) == '\0') return false;
      pos += 2;
      continue;
    }
    ++pos;
  }
  return false;
}

}  // namespace

bool extractJsonSpan(std::string_view text, std::size_t& position, std::string_view& rawValue) {
  if (position >= text.size()) return false;
  const char c = text[position];
  if (c == '"') {
    std::size_t pos = position;
    if (!skipValidString(text, pos)) return false;
    rawValue = text.substr(position, pos - position);
    position = pos;
    return true;
  }
  if (c == '{' || c == '[') {
    const char open = c;
    const char close = c == '{' ? '}' : ']';
    int depth = 0;
    bool inString = false;
    for (std::size_t pos = position; pos < text.size(); ++pos) {
      const char d = text[pos];
      if (inString) {
        if (d == '\\') {
          ++pos;
        } else if (d == '"') {
          inString = false;
        }
        continue;
      }
      if (d == '"') {
        inString = true;
      } else if (d == open) {
        ++depth;
      } else if (d == close && --depth == 0) {
        rawValue = text.substr(position, pos + 1 - position);
        position = pos + 1;
        return true;
      }
    }
    return false;
  }
  std::size_t end = position;
  while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
  const std::string_view value = trimBlanks(text.substr(position, end - position));
  if (value.empty()) return false;
  rawValue = value;
  position = end;
  return true;
}

bool extractJsonValue(std::string_view text, std::size_t& position, std::string& rawValue) {
  std::string_view span;
  if (!extractJsonSpan(text, position, span)) return false;
  rawValue.assign(span);
  return true;
}

bool findJsonField(std::string_view text, std::string_view name, std::string& rawValue) {
  std::string needle;
  needle.reserve(name.size() + 2);
  needle.push_back('"');
  needle.append(name);
  needle.push_back('"');
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return false;
  std::size_t pos = at + needle.size();
  skipBlanks(text, pos);
  if (pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  skipBlanks(text, pos);
  return extractJsonValue(text, pos, rawValue);
}

void findTopLevelFields(std::string_view text, TopLevelField* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) fields[i].found = false;
  // Each field's answer is settled at the first member of its name; the rest of the
  // line only matters to the names not met yet.
  std::size_t open = count < 64 ? count : 64;
  std::uint64_t settled = 0;
  std::size_t pos = 0;
  skipBlanks(text, pos);
  if (pos >= text.size() || text[pos] != '{') return;
  ++pos;
  while (open > 0) {
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '"') return;
    const std::size_t keyStart = pos + 1;
    if (!skipString(text, pos)) return;
    const std::string_view key = text.substr(keyStart, pos - 1 - keyStart);
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != ':') return;
    ++pos;
    skipBlanks(text, pos);
    for (std::size_t i = 0; i < count && i < 64; ++i) {
      if ((settled >> i & 1) != 0 || fields[i].name != key) continue;
      std::size_t at = pos;
      fields[i].found = extractJsonSpan(text, at, fields[i].raw);
      settled |= std::uint64_t{1} << i;
      --open;
    }
    if (open == 0) return;
    if (!skipValue(text, pos)) return;
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != ',') return;
    ++pos;
  }
}

bool findTopLevelField(std::string_view text, std::string_view name, std::string& rawValue) {
  TopLevelField field{name, {}, false};
  findTopLevelFields(text, &field, 1);
  if (field.found) rawValue.assign(field.raw);
  return field.found;
}

bool parseStringValue(std::string_view raw, std::string& out) {
  std::size_t pos = 0;
  return parseJsonString(raw, pos, out) && pos == raw.size();
}

bool getRawField(std::string_view payload, const char* name, std::string& out) {
  if (name == nullptr || name[0] == '\0') return false;
  return findJsonField(payload, name, out);
}

bool hasJsonField(std::string_view payload, const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const std::string needle = std::string("\"") + name + "\"";
  const std::size_t at = payload.find(needle);
  if (at == std::string_view::npos) return false;
  std::size_t pos = at + needle.size();
  skipBlanks(payload, pos);
  return pos < payload.size() && payload[pos] == ':';
}

bool getStringField(std::string_view payload, const char* name, std::string& out) {
  std::string raw;
  if (!getRawField(payload, name, raw)) return false;
  return parseStringValue(raw, out);
}

bool getBoolField(std::string_view payload, const char* name, bool& out) {
  std::string raw;
  if (!getRawField(payload, name, raw)) return false;
  if (raw == "true") {
    out = true;
    return true;
  }
  if (raw == "false") {
    out = false;
    return true;
  }
  return false;
}

bool parseUnsignedValue(std::string_view raw, std::uint32_t& out) {
  if (raw.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : raw) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool getUintField(std::string_view payload, const char* name, std::uint32_t& out) {
  std::string raw;
  if (!getRawField(payload, name, raw)) return false;
  return parseUnsignedValue(raw, out);
}

bool getInt64Field(std::string_view payload, const char* name, std::int64_t& out) {
  std::string raw;
  if (!getRawField(payload, name, raw)) return false;
  std::string_view digits = raw;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  // Accumulate as a negative number so that INT64_MIN fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    if (value < (kMin + d) / 10) return false;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == kMin) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool getUintArrayField(std::string_view payload, const char* name, std::uint64_t* values, std::size_t capacity,
                       std::size_t& count) {
  count = 0;
  if (values == nullptr || capacity == 0) return false;
  std::string raw;
  if (!getRawField(payload, name, raw)) return false;
  const std::string_view t = trimBlanks(raw);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  const std::string_view body = t.substr(1, t.size() - 2);
  std::size_t pos = 0;
  bool sawComma = false;
  bool any = false;
  for (;;) {
    skipBlanks(body, pos);
    if (pos >= body.size()) break;
    const char c = body[pos];
    if (c == ',') {
      if (!any || sawComma) return false;
      sawComma = true;
      ++pos;
      continue;
    }
    if (c < '0' || c > '9') return false;
    std::uint64_t value = 0;
    while (pos < body.size() && body[pos] >= '0' && body[pos] <= '9') {
      const auto d = static_cast<std::uint64_t>(body[pos] - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
      value = value * 10 + d;
      ++pos;
    }
    if (count >= capacity) return false;
    values[count++] = value;
    any = true;
    sawComma = false;
  }
  return !sawComma;
}

}  // namespace IPC
