#include "ScanRequest.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "format/FormatScanners.h"
#include "ipc/JsonText.h"
#include "ipc/JsonUnicodeText.h"

namespace SCANNER {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skipBlanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && isBlank(text[i])) ++i;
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
    if (!IPC::readJsonString(text, i, item)) return false;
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
  if (IPC::getUnicodeStringField(payload, "directory", single) && !single.empty()) request.directories.push_back(single);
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
