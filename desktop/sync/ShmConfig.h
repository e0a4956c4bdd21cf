#pragma once

#include <string>

#include "shm/Shm.h"

// The configuration every shared-memory node of the desktop is created from:
// the layer's defaults with the root folder set to the shared-memory root.
namespace velmor::sync {

// A new configuration on each call, for the prepared root folder. The folder is
// created again when it has gone; each failure is a warning in the IPC log and
// the configuration is returned all the same (node creation then fails visibly).
VELMOR::SHM::Config build_shm_config();

// The same for a given root folder.
VELMOR::SHM::Config build_shm_config_for(const std::string& root);

}  // namespace velmor::sync
