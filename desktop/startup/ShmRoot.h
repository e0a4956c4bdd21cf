#pragma once

#include <string>

namespace velmor {

// The shared-memory root folder <runtime>/velmor-shm, computed once. The entry
// asks for it before any thread starts, so that every later reader (the sweep,
// the snapshot reader, the engine manager building a child's environment) only
// reads a value that never changes. Empty when there is no per-user runtime root.
std::string shm_root_dir();

// Creates the shared-memory root folder (0700) and logs the outcome. The
// desktop's environment is never changed: children get VELMOR_SHM_DIR in their
// own spawn environment, and the desktop's shared-memory users take the root
// from platform_temp_dir(). Returns the folder.
std::string prepare_shm_root_dir();

// Whether prepare_shm_root_dir has made the folder.
bool shm_root_ready();

}  // namespace velmor
