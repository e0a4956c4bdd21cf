#pragma once

#include <string>

namespace velmor {

// Who plays a score: "off" (never the engine), "auto" or "force" (always).
struct EngineMode {
  std::string mode;
  std::string source;  // "env VELMOR_ENGINE_MODE=<v>", "file <path>" or "default (no ..., no <path>)"
};

// VELMOR_ENGINE_MODE, else engine-mode.txt in the parent folder of the log
// folder, else "auto". Unrecognised values are reported to the start-up log.
EngineMode compute_engine_mode(const std::string& log_folder);
// Resolved on first use and remembered for the rest of the process.
const EngineMode& resolve_engine_mode();

}  // namespace velmor
