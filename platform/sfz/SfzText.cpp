/*
 * Splits SFZ text into headers and opcodes and hands them to the sink in reading order. read
 * starts the include stack and the byte count, then readNested walks the text token by token;
 * directive handles the # lines and calls readNested again for an included file. Definitions, byte
 * count and include stack are shared by all nested files, so a #define in an include also holds
 * for the text after it. The first error ends the whole read, when the sink may already have
 * received part of the text.
 */
#include "sfz/SfzText.h"

#include <algorithm>

#include "sfz/SfzLimits.h"

namespace VELMOR::SFZ {
namespace {

// The newline is left out because it ends a value and has to be counted. \r is in, so it is
// trimmed from lines ending in \r\n.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
// $ is included so that an opcode name with a variable in it, such as lo$X, is read whole and
// expanded afterwards.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// True when text[p..] (after blanks) is "name=": the start of the next opcode on the line.
bool opcodeStartsAt(std::string_view text, std::size_t p) {
  while (p < text.size() && isBlank(text[p])) ++p;
  const std::size_t nameStart = p;
  while (p < text.size() && isNameChar(text[p])) ++p;
  // The '=' must follow the name directly: " lokey=36" counts, " Grand = 1" does not.
  return p > nameStart && p < text.size() && text[p] == '=';
}

std::string located(const TextLocation& at, const std::string& reason) {
  return std::string(at.file) + ":" + std::to_string(at.line) + ": " + reason;
}

}  // namespace

SfzTextReader::SfzTextReader(std::string includeRoot, IncludeReader reader)
    : includeRoot_(std::move(includeRoot)), reader_(std::move(reader)) {}

bool SfzTextReader::read(std::string_view text, const std::string& name, const std::string& canonical,
                         SfzTextSink& sink, std::string& error) {
  // The main file goes on the stack first, so an include that leads back to it is found as a loop.
  includeStack_.assign(1, canonical);
  textBytes_ = text.size();
  if (textBytes_ > kMaxTotalTextBytes) {
    error = name + ": larger than " + std::to_string(kMaxTotalTextBytes) + " bytes";
    return false;
  }
  return readNested(text, name, sink, error);
}

// Replaces each $NAME by its definition, the longest defined name winning. One pass:
// a definition's own text is not expanded again, so nothing can grow without bound
// except through the total text limit.
std::string SfzTextReader::expand(std::string_view raw) {
  // Text returned here isn't added to textBytes_, as it was already counted with its file.
  if (defines_.empty() || raw.find('$') == std::string_view::npos) return std::string(raw);
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '$') {
      std::size_t end = i + 1;
      while (end < raw.size() && isNameChar(raw[end]) && raw[end] != '$') ++end;
      bool replaced = false;
      // Goes from the longest candidate down to $ and one character. With $KEY and $KEYLO defined,
      // "$KEYLO1" starts at length 6, finds $KEYLO and leaves the 1 as plain text.
      for (std::size_t len = std::min(end - i, longestDefine_); len >= 2; --len) {
        const auto it = defines_.find(std::string(raw.substr(i, len)));
        if (it != defines_.end()) {
          out += it->second;
          i += len;
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out += raw[i++];
  }
  // Only added up here; readNested tests the limit before its next token.
  textBytes_ += out.size();
  return out;
}

bool SfzTextReader::readNested(std::string_view text, const std::string& name, SfzTextSink& sink, std::string& error) {
  TextLocation at{name, 1};
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (textBytes_ > kMaxTotalTextBytes) {
      error = located(at, "the instrument's text grows beyond " + std::to_string(kMaxTotalTextBytes) + " bytes");
      return false;
    }
    const char c = text[i];
    if (c == '\n') {
      ++at.line;
      ++i;
    } else if (isBlank(c)) {
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) {
        error = located(at, "unterminated /* comment");
        return false;
      }
      // The jump past the comment skips its newlines, so they are counted here to keep later error
      // locations right.
      at.line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                             text.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
      i = close + 2;
    } else if (c == '<') {
      std::size_t close = i + 1;
      while (close < n && text[close] != '>' && text[close] != '\n') ++close;
      if (close >= n || text[close] != '>') {
        error = located(at, "unterminated header");
        return false;
      }
      if (!sink.onHeader(text.substr(i + 1, close - i - 1), at, error)) return false;
      i = close + 1;
    } else if (c == '#') {
      if (!directive(text, i, at, sink, error)) return false;
    } else {
      std::size_t p = i;
      while (p < n && isNameChar(text[p])) ++p;
      if (p == i) {
        error = located(at, std::string("unexpected character '") + c + "'");
        return false;
      }
      if (p - i > kMaxNameLength) {
        error = located(at, "opcode name longer than " + std::to_string(kMaxNameLength) + " characters");
        return false;
      }
      if (p >= n || text[p] != '=') {
        error = located(at, "expected '=' after '" + std::string(text.substr(i, p - i)) + "'");
        return false;
      }
      const std::string opcode = expand(text.substr(i, p - i));
      // The value runs to the end of the line, a comment, a header or the next
      // "name=" (sample paths may hold spaces).
      // Each run of blanks is looked past once, so a long run costs linear time.
      const std::size_t v = p + 1;
      std::size_t end = v;
      while (end < n) {
        const char ch = text[end];
        if (ch == '\n' || ch == '<' || (ch == '/' && end + 1 < n && (text[end + 1] == '/' || text[end + 1] == '*')))
          break;
        if (!isBlank(ch)) {
          ++end;
          continue;
        }
        std::size_t next = end;
        while (next < n && isBlank(text[next])) ++next;
        // In "sample=Grand Piano.wav lokey=60" the blank before Piano is kept, since no '='
        // directly follows that word; the blank before lokey ends the value.
        if (opcodeStartsAt(text, next)) break;
        end = next;
      }
      // Expanded only after its end is found, so a definition that holds <, // or name= stays part
      // of this value.
      const std::string value = expand(trim(text.substr(v, end - v)));
      if (!sink.onOpcode(opcode, value, at, error)) return false;
      i = end;
    }
  }
  return true;
}

bool SfzTextReader::directive(std::string_view text, std::size_t& i, const TextLocation& at, SfzTextSink& sink,
                              std::string& error) {
  const std::size_t n = text.size();
  std::size_t p = i + 1;
  while (p < n && text[p] >= 'a' && text[p] <= 'z') ++p;
  const std::string_view word = text.substr(i + 1, p - i - 1);
  std::size_t lineEnd = text.find('\n', p);
  if (lineEnd == std::string_view::npos) lineEnd = n;
  std::string_view rest = text.substr(p, lineEnd - p);
  if (const std::size_t comment = rest.find("//"); comment != std::string_view::npos) rest = rest.substr(0, comment);
  rest = trim(rest);
  // Left on the newline, not behind it, so that readNested counts the line.
  i = lineEnd;

  if (word == "define") {
    std::size_t nameEnd = 1;
    while (nameEnd < rest.size() && isNameChar(rest[nameEnd]) && rest[nameEnd] != '$') ++nameEnd;
    if (rest.empty() || rest[0] != '$' || nameEnd < 2) {
      error = located(at, "#define needs a $NAME");
      return false;
    }
    if (nameEnd > kMaxNameLength) {
      error = located(at, "#define name longer than " + std::to_string(kMaxNameLength) + " characters");
      return false;
    }
    if (defines_.size() >= kMaxDefines) {
      error = located(at, "more than " + std::to_string(kMaxDefines) + " #define lines");
      return false;
    }
    // The key keeps its $, to match the slices that expand looks up: "#define $KEY 60" stores "60"
    // under "$KEY".
    const std::string key(rest.substr(0, nameEnd));
    // A second #define of the same name replaces the first for the text that follows.
    defines_[key] = std::string(trim(rest.substr(nameEnd)));
    longestDefine_ = std::max(longestDefine_, key.size());
    return true;
  }
  if (word == "include") {
    // The second quote must be the last character, so only blanks or a // comment may follow the
    // path.
    if (rest.size() < 2 || rest.front() != '"' || rest.find('"', 1) != rest.size() - 1) {
      error = located(at, "#include needs a \"quoted path\"");
      return false;
    }
    std::string relative = expand(rest.substr(1, rest.size() - 2));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Relative paths start from includeRoot_, not from the folder of the including file. A path
    // with a leading slash is used as it is.
    const std::string path = (!relative.empty() && relative[0] == '/') ? relative : includeRoot_ + "/" + relative;
    if (static_cast<int>(includeStack_.size()) >= kMaxIncludeDepth) {
      error = located(at, "#include nested deeper than " + std::to_string(kMaxIncludeDepth) + " files");
      return false;
    }
    std::string included;
    std::string canonical;
    std::string why;
    if (!reader_ || !reader_(path, included, canonical, why)) {
      error = located(at, "#include \"" + relative + "\" cannot be read: " + (reader_ ? why : "includes are off"));
      return false;
    }
    // Only files still being read are on the stack, so one file may be included twice in a row but
    // not from within itself. The canonical name is compared, not the path as written in the
    // directive.
    if (std::find(includeStack_.begin(), includeStack_.end(), canonical) != includeStack_.end()) {
      error = located(at, "#include \"" + relative + "\" includes itself (a loop)");
      return false;
    }
    // Counted at each inclusion, so a file included many times adds its size each time and can't
    // multiply the text past the limit.
    textBytes_ += included.size();
    if (textBytes_ > kMaxTotalTextBytes) {
      error = located(at, "the instrument's text grows beyond " + std::to_string(kMaxTotalTextBytes) + " bytes");
      return false;
    }
    includeStack_.push_back(canonical);
    const bool ok = readNested(included, relative, sink, error);
    includeStack_.pop_back();
    return ok;
  }
  error = located(at, "unknown directive #" + std::string(word));
  return false;
}

}  // namespace VELMOR::SFZ
