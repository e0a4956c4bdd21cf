#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// The start-up sweep: ends orphaned engine and scanner processes of an earlier
// run and clears stale entries of the shared-memory root folder.
namespace velmor {

struct SweepOptions {
  std::string shm_root;                        // <runtime>/velmor-shm
  std::vector<std::string> our_executables;    // absolute paths of our engine and scanner
  uid_t uid = 0;                               // only this user's processes are touched
  std::chrono::milliseconds kill_grace{1000};  // SIGTERM to SIGKILL
  std::chrono::milliseconds after_kill_pause{300};
  // A running process of this user whose executable name starts with this text
  // means an engine is alive, and the entry sweep is skipped.
  std::string engine_name_prefix = "velmor_engine";
};

struct SweepCounters {
  unsigned deleted = 0;
  unsigned moved = 0;
  unsigned still_stuck = 0;
};

// Default options for this process: the runtime root's velmor-shm folder, the
// engine and scanner beside our own executable, the effective uid.
SweepOptions default_sweep_options();

SweepCounters sweep_stale_nodes(const SweepOptions& options);

// The prefix under which the desktop's shared-memory layer keeps its files: the
// root prepared by prepare_shm_root_dir, else VELMOR_SHM_DIR as inherited
// (trimmed, a slash appended), else the per-user runtime root; fixed at first use.
const std::string& platform_temp_dir();
std::string compute_platform_temp_dir();

}  // namespace velmor
