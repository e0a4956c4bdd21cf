#pragma once

#include <string>

#include "ipc/CommandResult.h"

namespace AUDIO_PROCESSING {

// Module loading resolves a relative path against whatever the engine's working
// folder happens to be: only absolute plug-in paths are loaded.
inline bool isAbsolutePluginPath(const std::string& path) { return !path.empty() && path.front() == '/'; }

inline IPC::CommandResult relativePluginPathError() {
  return IPC::makeErrorResult("INVALID_ARGUMENT", "payload.path must be an absolute path", "{}");
}

}  // namespace AUDIO_PROCESSING
