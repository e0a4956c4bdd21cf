/*
 * Computes the path of the shared-memory root once and keeps a process-wide flag saying whether
 * the folder was really made. The path alone does not prove that the folder exists, so
 * platform_temp_dir() consults shm_root_ready() before building on it. That function fixes its
 * answer at first use, so prepare_shm_root_dir() has to run earlier.
 */
#include "startup/ShmRoot.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "logs/DesktopLog.h"
#include "os/UserPaths.h"

namespace velmor {
namespace {

std::atomic<bool>& ready_flag() {
  static std::atomic<bool> ready{false};
  return ready;
}

}  // namespace

std::string shm_root_dir() {
  static const std::string root = [] {
    const std::string runtime = VELMOR::OS::userRuntimeDirectory();
    return runtime.empty() ? std::string() : VELMOR::OS::joinPath(runtime, "velmor-shm");
  }();
  return root;
}

bool shm_root_ready() { return ready_flag().load(); }

std::string prepare_shm_root_dir() {
  const std::string folder = shm_root_dir();
  if (!folder.empty() && VELMOR::OS::ensurePrivateDirectory(folder)) {
    // Set only after the folder has been secured and not cleared afterwards; on failure the path
    // is still returned, so callers must ask the flag.
    ready_flag().store(true);
    log_ipc_event("info", "shm.directory.ready", "shm.config", {{"path", folder}});
  } else {
    log_ipc_event("error", "shm.directory.create_failed", "shm.config",
                  {{"path", folder},
                   {"error", folder.empty() ? "no per-user runtime folder" : "cannot create a private folder"},
                   {"consequence",
                    "the shared-memory layer falls back to its built-in folder under the per-user runtime root and "
                    "fails when that folder is absent"}});
  }
  return folder;
}

}  // namespace velmor
