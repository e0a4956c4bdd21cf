#include "startup/StartupSweep.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "logs/DesktopLog.h"
#include "os/ProcessList.h"
#include "os/UserPaths.h"
#include "startup/ShmRoot.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
constexpr const char* kCommand = "shm.cleanup";

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string self_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

// Removes an entry without ever following a link: a link is removed itself, a
// real folder with everything in it.
bool remove_entry(const fs::path& entry) {
  std::error_code ec;
  const auto status = fs::symlink_status(entry, ec);
  if (ec) return false;
  if (fs::is_directory(status)) {
    fs::remove_all(entry, ec);
  } else {
    fs::remove(entry, ec);
  }
  return !ec && !fs::exists(fs::symlink_status(entry, ec));
}

// Gives the owner full access again to an entry it owns (never through a link),
// and to the folders inside it.
bool repair_permissions(const fs::path& entry, uid_t uid) {
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != uid) return false;
  if (::chmod(entry.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(entry, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      struct stat inner {};
      if (::lstat(it->path().c_str(), &inner) == 0 && S_ISDIR(inner.st_mode) && inner.st_uid == uid) {
        ::chmod(it->path().c_str(), 0700);
      }
    }
  }
  return true;
}

// A quarantine folder name that no earlier sweep has used.
fs::path name_quarantine(const fs::path& root) {
  const std::time_t now = std::time(nullptr);
  const std::string base = "_stale_" + std::to_string(now < 0 ? 0 : static_cast<long long>(now));
  fs::path candidate = root / base;
  std::error_code ec;
  for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n)
    candidate = root / (base + "_" + std::to_string(n));
  return candidate;
}

}  // namespace

SweepOptions default_sweep_options() {
  SweepOptions options;
  options.shm_root = shm_root_dir();
  const std::string folder = self_folder();
  if (!folder.empty()) {
    options.our_executables = {VELMOR::OS::joinPath(folder, "velmor_engine"),
                               VELMOR::OS::joinPath(folder, "velmor_scanner")};
  }
  options.uid = ::geteuid();
  return options;
}

SweepCounters sweep_stale_nodes(const SweepOptions& options) {
  // A. Orphans: only this user's processes running our own engine or scanner.
  nlohmann::json killed = nlohmann::json::array();
  for (const auto& process : VELMOR::OS::listProcesses()) {
    if (process.pid == ::getpid() || process.uid != options.uid || VELMOR::OS::hasEnded(process)) continue;
    bool ours = false;
    for (const auto& exe : options.our_executables) ours = ours || process.executable == exe;
    if (!ours) continue;
    const std::string name = lower_ascii(process.name);
    const auto outcome =
        VELMOR::OS::terminateIfStill(process.pid, options.uid, options.our_executables, options.kill_grace);
    if (outcome == VELMOR::OS::KillOutcome::Killed) {
      killed.push_back({{"name", name}, {"pid", static_cast<std::uint32_t>(process.pid)}});
    } else if (outcome == VELMOR::OS::KillOutcome::Failed) {
      log_ipc_event("warn", "sidecar.orphan.kill_failed", kCommand,
                    {{"name", name}, {"pid", static_cast<std::uint32_t>(process.pid)}});
    }
  }
  log_ipc_event("info", "sidecar.orphan.check", kCommand, {{"killed", killed.size()}, {"processes", killed}});
  if (!killed.empty()) std::this_thread::sleep_for(options.after_kill_pause);

  SweepCounters counters;
  // B. The root must exist, and no engine of this user may be running.
  const fs::path root(options.shm_root);
  struct stat st {};
  if (options.shm_root.empty() || ::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return counters;
  for (const auto& process : VELMOR::OS::listProcesses()) {
    // A zombie (an orphan killed a moment ago, not yet reaped) is no running engine.
    if (VELMOR::OS::hasEnded(process)) continue;
    if (process.uid == options.uid && lower_ascii(process.name).rfind(options.engine_name_prefix, 0) == 0) {
      log_ipc_event("info", "shm.stale_node_sweep.skipped_engine_running", kCommand, nlohmann::json::object());
      return counters;
    }
  }

  // C. The entries of nodes/ and services/.
  fs::path quarantine;
  for (const char* sub : {"nodes", "services"}) {
    // A link here would lead the sweep into whatever it points at: only a real
    // folder of this user is walked.
    struct stat sub_st {};
    if (::lstat((root / sub).c_str(), &sub_st) != 0) continue;
    if (!S_ISDIR(sub_st.st_mode) || sub_st.st_uid != options.uid) {
      log_ipc_event("warn", "shm.stale_node_sweep.folder_refused", kCommand,
                    {{"path", (root / sub).string()},
                     {"reason", S_ISLNK(sub_st.st_mode)    ? "a link"
                                : !S_ISDIR(sub_st.st_mode) ? "not a folder"
                                                           : "not owned by this user"}});
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(root / sub, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path entry = it->path();
      if (remove_entry(entry)) {
        ++counters.deleted;
        continue;
      }
      if (repair_permissions(entry, options.uid) && remove_entry(entry)) {
        ++counters.deleted;
        continue;
      }
      if (quarantine.empty()) quarantine = name_quarantine(root);
      std::error_code mk;
      fs::create_directories(quarantine / sub, mk);
      if (mk) {
        ++counters.still_stuck;
        continue;
      }
      if (::rename(entry.c_str(), (quarantine / sub / entry.filename()).c_str()) == 0) {
        ++counters.moved;
      } else {
        log_ipc_event("warn", "shm.stale_node_sweep.entry_failed", kCommand,
                      {{"error", std::strerror(errno)}, {"path", entry.string()}});
        ++counters.still_stuck;
      }
    }
  }
  if (counters.deleted || counters.moved || counters.still_stuck) {
    log_ipc_event("info", "shm.stale_node_sweep.done", kCommand,
                  {{"deleted", counters.deleted}, {"moved", counters.moved}, {"stillStuck", counters.still_stuck}});
  }
  return counters;
}

std::string compute_platform_temp_dir() {
  const char* value = std::getenv("VELMOR_SHM_DIR");
  std::string text = value ? value : "";
  const auto first = text.find_first_not_of(" \t\n\r\v\f");
  const auto last = text.find_last_not_of(" \t\n\r\v\f");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (text.empty()) text = VELMOR::OS::userRuntimeDirectory();
  if (text.empty()) return {};
  if (text.back() != '/') text.push_back('/');
  return text;
}

const std::string& platform_temp_dir() {
  // The root this process prepared stands where the variable would have been set;
  // without it the inherited variable (or the runtime root) decides.
  static const std::string prefix = shm_root_ready() ? shm_root_dir() + "/" : compute_platform_temp_dir();
  return prefix;
}

}  // namespace velmor
