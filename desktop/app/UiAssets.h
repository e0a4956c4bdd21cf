#pragma once

#include "shell/Context.h"

namespace VELMOR::APP {

// Answers the web views' requests from the web UI built into the program.
SHELL::AssetResolver uiAssetResolver();

}  // namespace VELMOR::APP
