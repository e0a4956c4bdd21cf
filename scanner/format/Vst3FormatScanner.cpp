/*
 * Walks the roots in order, depth first, and hands each entry whose name marks a module to
 * inspectVst3Module(), which appends to the caller's results. One Walk serves a whole scan() call,
 * so the module count behind the progress reports runs on from root to root. folder() and
 * listFolder() call each other to descend; what cannot be read becomes a warning and the walk goes
 * on. Cancellation is polled between entries, so a module already being inspected is finished
 * first.
 */
#include "Vst3FormatScanner.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "ScannerLimits.h"
#include "Vst3ModuleInspector.h"

namespace VST_SCAN {
namespace {

// HOME counts only when it is an absolute path; a value such as "work" falls through to the user's
// password entry, held to the same rule. Empty when neither gives one.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  // found->pw_dir points into this buffer, so it has to be copied into the returned string before
  // the function ends.
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string joinEntry(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string errnoText() { return std::strerror(errno); }

// Absent, as opposed to unreadable: nothing to report.
bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// One scan call: the shared module counter, the callables and the folders on
// the current descent path (by device and inode).
class Walk {
 public:
  Walk(std::vector<PluginDescription>& results, const ProgressFn& progress, const WarningFn& warning,
       const CancelFn& cancel, const ModuleFn& moduleWatch)
      : results_(results), progress_(progress), warning_(warning), cancel_(cancel), moduleWatch_(moduleWatch) {}

  bool cancelled() const { return cancel_ && cancel_(); }

  void folder(const std::string& text) {
    struct stat st {};
    if (::stat(text.c_str(), &st) != 0) {
      if (isMissing(errno)) return;
      warn(text, "cannot read the folder's status: " + errnoText());
      return;
    }
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    // stat() follows links, so a folder reached under another name has the same device and inode
    // and is recognised here.
    if (!walking_.insert(id).second) {
      warn(text, "folder link loop: this folder is already being walked");
      return;
    }
    listFolder(text);
    // Only the current descent path is remembered: two sibling links to one folder are both
    // walked, and its modules are inspected twice.
    walking_.erase(id);
  }

 private:
  void listFolder(const std::string& text) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(text.c_str()), ::closedir);
    if (!dir) {
      warn(text, "cannot list the folder: " + errnoText());
      return;
    }
    for (;;) {
      if (cancelled()) return;
      // readdir() returns null both at the end and on failure, and leaves errno alone at the end,
      // so it must be zero beforehand.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) warn(text, "cannot read the folder's listing: " + errnoText());
        return;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string entryText = joinEntry(text, entry->d_name);
      struct stat st {};
      bool isFolder = false;
      // A missing target is no reason to skip: a dangling link named "x.vst3" still goes to
      // inspect(), while one with another name is dropped below.
      if (::stat(entryText.c_str(), &st) == 0) {
        isFolder = S_ISDIR(st.st_mode);
      } else if (!isMissing(errno)) {
        // One unreadable entry (a link loop, a name too long) is passed over;
        // the rest of its folder is still walked.
        warn(entryText, "cannot read the entry's status: " + errnoText());
        continue;
      }
      if (!isVst3ModuleName(name)) {
        if (isFolder) folder(entryText);
        continue;
      }
      inspect(entryText);
    }
  }

  void inspect(const std::string& text) {
    // A module passed over here is not counted towards progress either.
    if (moduleWatch_ && !moduleWatch_(text, true, {})) return;
    const std::string refusal = inspectVst3Module(text, results_);
    if (moduleWatch_) moduleWatch_(text, false, refusal);
    ++moduleCount_;
    if (progress_ && moduleCount_ % SCANNER::kProgressEveryModules == 0) progress_(moduleCount_, text);
  }

  void warn(const std::string& path, const std::string& message) {
    if (warning_) warning_(path, message);
  }

  std::vector<PluginDescription>& results_;
  const ProgressFn& progress_;
  const WarningFn& warning_;
  const CancelFn& cancel_;
  const ModuleFn& moduleWatch_;
  std::int32_t moduleCount_ = 0;
  std::set<std::pair<dev_t, ino_t>> walking_;
};

}  // namespace

bool isVst3ModuleName(const std::string& name) {
  // ".vst3" fails because its dot is at 0, and "a.vst3.bak" because its last extension is ".bak".
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot, std::string::npos, ".vst3") == 0;
}

std::vector<std::string> Vst3FormatScanner::defaultDirectories() const {
  std::vector<std::string> dirs;
  const std::string home = homeFolder();
  if (!home.empty()) dirs.push_back(home + (home.back() == '/' ? ".vst3" : "/.vst3"));
  dirs.emplace_back("/usr/lib/vst3");
  dirs.emplace_back("/usr/local/lib/vst3");
  return dirs;
}

void Vst3FormatScanner::scan(const std::vector<std::string>& roots, std::vector<PluginDescription>& results,
                             const ProgressFn& progress, const WarningFn& warning, const CancelFn& cancel,
                             const ModuleFn& moduleWatch) const {
  Walk walk(results, progress, warning, cancel, moduleWatch);
  for (const std::string& root : roots) {
    walk.folder(root);
    if (walk.cancelled()) return;
  }
}

}  // namespace VST_SCAN
