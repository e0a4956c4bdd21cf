/*
 * Keeps the list of modules to pass over, in memory and as one JSON object per line on disk. Each
 * entry pairs a module path with the size and modification time read when it was added, and it
 * counts only while moduleFileIdentity still reads the same values. Call load before add: load
 * replaces the list in memory, and add writes that whole list over the file.
 */
#include "SkippedModules.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "ipc/JsonText.h"
#include "ipc/JsonUnicodeText.h"
#include "os/UserPaths.h"
#include "vst3/Vst3Module.h"

namespace SCANNER {
namespace {

bool statOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

std::string entryLine(const SkippedModules::Entry& e) {
  return "{\"path\":\"" + IPC::escapeJson(e.path) + "\",\"size\":" + std::to_string(e.size) +
         ",\"mtimeNs\":" + std::to_string(e.mtimeNs) + ",\"reason\":\"" + IPC::escapeJson(e.reason) + "\"}";
}

// Path, size and modification time are required, since an entry cannot be matched without them. A
// missing reason does not reject the line.
std::optional<SkippedModules::Entry> parseLine(const std::string& line) {
  SkippedModules::Entry e;
  std::int64_t size = 0;
  if (!IPC::getUnicodeStringField(line, "path", e.path) || e.path.empty()) return std::nullopt;
  // A negative size is rejected because the cast below would turn it into a huge unsigned one.
  if (!IPC::getInt64Field(line, "size", size) || size < 0) return std::nullopt;
  if (!IPC::getInt64Field(line, "mtimeNs", e.mtimeNs)) return std::nullopt;
  IPC::getUnicodeStringField(line, "reason", e.reason);
  e.size = static_cast<std::uint64_t>(size);
  return e;
}

bool sameFile(const SkippedModules::Entry& a, const SkippedModules::Entry& b) {
  return a.size == b.size && a.mtimeNs == b.mtimeNs;
}

}  // namespace

std::optional<SkippedModules::Entry> moduleFileIdentity(const std::string& modulePath) {
  struct stat st {};
  if (!statOf(modulePath, st)) return std::nullopt;
  // For a bundle folder, st is read again from the library inside: a folder's own size and time
  // need not change when a file deeper in it is rewritten.
  if (S_ISDIR(st.st_mode) && !statOf(VELMOR::VST3::bundleLibraryPath(modulePath), st)) return std::nullopt;
  SkippedModules::Entry e;
  // Keeps the path as given, not the library's, because skipReason compares it with the module
  // path it is asked about.
  e.path = modulePath;
  e.size = static_cast<std::uint64_t>(st.st_size);
  // Widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
  e.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return e;
}

SkippedModules::SkippedModules(std::string file) : file_(std::move(file)) {}

std::string SkippedModules::defaultFile() {
  std::string cache;
  // A relative or empty value is ignored and HOME is tried next, under the same rule.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = VELMOR::OS::joinPath(home, ".cache");
  } else {
    return {};
  }
  return VELMOR::OS::joinPath(VELMOR::OS::joinPath(cache, "com.velmor.app"), "scanner-skipped-modules.jsonl");
}

void SkippedModules::load() {
  entries_.clear();
  if (file_.empty()) return;
  std::ifstream in(file_);
  if (!in) return;
  bool dropped = false;
  std::string line;
  while (std::getline(in, line)) {
    auto entry = parseLine(line);
    const auto now = entry ? moduleFileIdentity(entry->path) : std::nullopt;
    // Unreadable lines are dropped together with entries for changed or vanished modules.
    if (!entry || !now || !sameFile(*entry, *now)) {
      dropped = true;
      continue;
    }
    entries_.push_back(std::move(*entry));
  }
  in.close();
  if (dropped) save();
}

std::optional<std::string> SkippedModules::skipReason(const std::string& modulePath) const {
  for (const Entry& e : entries_) {
    if (e.path != modulePath) continue;
    const auto now = moduleFileIdentity(modulePath);
    // The file is read again here, so a module replaced after load is no longer passed over.
    if (now && sameFile(e, *now)) return e.reason;
  }
  return std::nullopt;
}

void SkippedModules::add(const std::string& modulePath, const std::string& reason) {
  auto now = moduleFileIdentity(modulePath);
  // A module that cannot be read has no identity to compare later, so it is not remembered.
  if (!now) return;
  now->reason = reason;
  // Replacing an existing entry keeps one per path, with the newest identity and reason.
  for (Entry& e : entries_) {
    if (e.path == modulePath) {
      e = *now;
      save();
      return;
    }
  }
  entries_.push_back(std::move(*now));
  save();
}

void SkippedModules::save() const {
  if (file_.empty()) return;
  const auto slash = file_.find_last_of('/');
  // A bare file name has no folder to make, and a slash at position 0 means the root folder.
  if (slash != std::string::npos && slash > 0) VELMOR::OS::makeDirectories(file_.substr(0, slash));
  // Written beside and renamed over, so a scanner ended half-way leaves the old list whole.
  const std::string temp = file_ + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return;
    for (const Entry& e : entries_) out << entryLine(e) << '\n';
    // Flushed first so that a failed write shows in the stream's state; the return below then
    // leaves the old list in place.
    out.flush();
    if (!out) return;
  }
  std::rename(temp.c_str(), file_.c_str());
}

}  // namespace SCANNER
