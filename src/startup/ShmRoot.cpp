/*
 * Works out the shared-memory folder and prepares it for this process and its children, logging
 * either outcome.
 */
#include "startup/ShmRoot.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "logs/DesktopLog.h"
#include "os/UserPaths.h"

namespace velmor {

std::string shm_root_dir() {
  // Without a runtime folder the result is empty, not a relative "velmor-shm".
  const std::string runtime = VELMOR::OS::userRuntimeDirectory();
  return runtime.empty() ? std::string() : VELMOR::OS::joinPath(runtime, "velmor-shm");
}

std::string prepare_shm_root_dir() {
  const std::string folder = shm_root_dir();
  // Success replaces an inherited VELMOR_SHM_DIR; failure leaves it untouched. The folder's name
  // is returned either way, so a non-empty result does not prove that it exists.
  if (!folder.empty() && VELMOR::OS::ensurePrivateDirectory(folder)) {
    ::setenv("VELMOR_SHM_DIR", folder.c_str(), 1);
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
