#pragma once

#include <string>

namespace velmor {

// Creates the shared-memory root folder <runtime>/velmor-shm (0700) and, on
// success, sets VELMOR_SHM_DIR to it in this process's environment, so that
// the children started later inherit it. Returns the folder.
std::string prepare_shm_root_dir();
std::string shm_root_dir();

}  // namespace velmor
