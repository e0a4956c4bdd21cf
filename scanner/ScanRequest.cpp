#include "ScanRequest.h"

#include <set>

#include "Format/FormatScanners.h"
#include "IPC/JsonText.h"

namespace SCANNER {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skipBlanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && isBlank(text[i])) ++i;
}

// A JSON string from its opening quote; the plain escapes only (no \u).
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

std::optional<std::string> firstRelativeFolder(const ScanRequest& request) {
  for (const auto& dir : request.directories) {
    if (dir.front() != '/') return dir;
  }
  return std::nullopt;
}

std::string toGenericUtf8Path(const std::filesystem::path& path) { return path.generic_string(); }

std::string normalizedPathText(const std::string& text) {
  return toGenericUtf8Path(std::filesystem::path(text).lexically_normal());
}

}  // namespace SCANNER
