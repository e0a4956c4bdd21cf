#include "ScanRequest.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "format/FormatScanners.h"
#include "ipc/JsonText.h"

namespace SCANNER {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skipBlanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && isBlank(text[i])) ++i;
}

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

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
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
  appendUtf8(out, cp);
  return true;
}

// A JSON string from its opening quote.
bool readString(std::string_view text, std::size_t& i, std::string& out) {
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

}  // namespace

std::string trimWhitespace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool parseJsonStringArray(std::string_view text, std::vector<std::string>& out) {
  out.clear();
  std::size_t i = 0;
  skipBlanks(text, i);
  if (i >= text.size() || text[i] != '[' || i + 1 == text.size()) return false;
  ++i;
  std::string item;
  for (;;) {
    skipBlanks(text, i);
    if (i >= text.size()) return false;
    if (text[i] == ']') return true;
    if (text[i] != '"') return false;
    if (!readString(text, i, item)) return false;
    out.push_back(item);
    skipBlanks(text, i);
    if (i >= text.size()) return false;
    if (text[i] == ']') return true;
    if (text[i] != ',') return false;
    ++i;
    if (i == text.size()) return false;
  }
}

ScanRequest parseScanRequest(std::string_view payload) {
  ScanRequest request;
  IPC::getBoolField(payload, "includeDefault", request.includeDefault);
  std::string raw;
  if (IPC::getRawField(payload, "directories", raw)) {
    std::vector<std::string> scratch;
    if (parseJsonStringArray(raw, scratch)) {
      for (auto& dir : scratch) {
        if (!dir.empty()) request.directories.push_back(std::move(dir));
      }
    }
  }
  std::string single;
  if (IPC::getStringField(payload, "directory", single) && !single.empty()) request.directories.push_back(single);
  std::vector<std::string> trimmed;
  for (const auto& dir : request.directories) {
    std::string t = trimWhitespace(dir);
    if (!t.empty()) trimmed.push_back(std::move(t));
  }
  request.directories = std::move(trimmed);
  return request;
}

std::string scanRootKey(std::string_view root) {
  std::string key(root);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::vector<std::string> resolveScanRoots(const std::vector<std::string>& directories, bool includeDefault) {
  std::vector<std::string> candidates;
  if (includeDefault) candidates = VST_SCAN::collectDefaultDirectories();
  candidates.insert(candidates.end(), directories.begin(), directories.end());
  std::vector<std::string> roots;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    const std::string text = trimWhitespace(candidate);
    if (text.empty()) continue;
    const std::string root = toGenericUtf8Path(std::filesystem::path(text).lexically_normal());
    if (!seen.insert(scanRootKey(root)).second) continue;
    roots.push_back(root);
  }
  return roots;
}

bool hasScanTargets(const ScanRequest& request) {
  if (!resolveScanRoots(request.directories, request.includeDefault).empty()) return true;
  return VST_SCAN::anyScannerWithoutDefaultDirs();
}

std::string checkScanFolder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return "the folder name contains a NUL character";
  if (folder.front() != '/') return "not an absolute path";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "no such folder";
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  return {};
}

FolderCheck checkScanFolders(const std::vector<std::string>& directories) {
  FolderCheck check;
  for (const auto& folder : directories) {
    std::string reason = checkScanFolder(folder);
    if (reason.empty()) {
      check.usable.push_back(folder);
    } else {
      check.refused.push_back({folder, std::move(reason)});
    }
  }
  return check;
}

std::string shownFolder(std::string_view folder) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out += "\\0";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string refusedFoldersText(const std::vector<RefusedFolder>& refused) {
  std::string text = "Nothing to scan: every folder given was refused: ";
  for (std::size_t i = 0; i < refused.size(); ++i) {
    if (i > 0) text += "; ";
    text += shownFolder(refused[i].folder) + " (" + refused[i].reason + ")";
  }
  return text;
}

std::string toGenericUtf8Path(const std::filesystem::path& path) { return path.generic_string(); }

std::string normalizedPathText(const std::string& text) {
  return toGenericUtf8Path(std::filesystem::path(text).lexically_normal());
}

}  // namespace SCANNER
