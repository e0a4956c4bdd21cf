#include "sync/ShmConfig.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "logs/DesktopLog.h"
#include "os/UserPaths.h"
#include "startup/ShmRoot.h"
#include "startup/StartupSweep.h"
#include "sync/SyncLimits.h"

namespace velmor::sync {
namespace {

constexpr const char* kCommand = "transport.telemetry";

// The layer's own folder: where its files go when it is given no usable root.
std::string layer_default_root() {
  std::string prefix = platform_temp_dir();
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

// Why the layer cannot take `root` as a path, or empty when it can.
std::string path_refusal(const std::string& root) {
  if (root.empty()) return "empty_path";
  if (root.front() != '/') return "not_absolute";
  if (root.size() > limits::kMaxRootPath) return "path_too_long";
  if (root.find('\0') != std::string::npos) return "nul_in_path";
  return {};
}

}  // namespace

VELMOR::SHM::Config build_shm_config_for(const std::string& root) {
  const std::string refusal = path_refusal(root);
  errno = 0;
  if (refusal.empty() && !VELMOR::OS::ensurePrivateDirectory(root)) {
    const int error = errno;
    log_ipc_event(
        "warn", "transport.telemetry.root_path.create_failed", kCommand,
        {{"error", error != 0 ? std::strerror(error) : "not a private folder of this user"}, {"rootPath", root}});
  }
  VELMOR::SHM::Config config;
  if (!refusal.empty()) {
    log_ipc_event("warn", "transport.telemetry.root_path.invalid_path", kCommand,
                  {{"error", refusal}, {"rootPath", root}});
    config.rootDirectory = layer_default_root();
  } else {
    config.rootDirectory = root;
  }
  return config;
}

VELMOR::SHM::Config build_shm_config() { return build_shm_config_for(shm_root_dir()); }

}  // namespace velmor::sync
