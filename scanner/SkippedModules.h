#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SCANNER {

// Modules an earlier scan gave up on because their code never came back. Each
// is passed over by later scans for as long as its file stays the same (size and
// modification time): a new copy, or an update, is inspected again. The list
// lives in one JSON-lines file the scanner keeps between runs.
class SkippedModules {
 public:
  struct Entry {
    std::string path;  // the module's path text as the walk met it
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string reason;
  };

  // `file` empty: nothing is remembered between runs.
  explicit SkippedModules(std::string file);

  // The file the scanner uses: $XDG_CACHE_HOME/com.velmor.app/scanner-skipped-modules.jsonl,
  // else under ~/.cache; empty when neither can be told.
  static std::string defaultFile();

  // Reads the file; entries whose module has changed or gone are dropped (and
  // the file rewritten without them).
  void load();
  // Why the module is to be passed over, when it is.
  std::optional<std::string> skipReason(const std::string& modulePath) const;
  // Remembers the module as it is now and writes the file.
  void add(const std::string& modulePath, const std::string& reason);

 private:
  void save() const;

  std::string file_;
  std::vector<Entry> entries_;
};

// Size and modification time of the module's library file (the one inside a
// bundle folder), or of the path itself; none when it cannot be read.
std::optional<SkippedModules::Entry> moduleFileIdentity(const std::string& modulePath);

}  // namespace SCANNER
