#pragma once

#include <optional>
#include <string>

namespace velmor {

// A process-wide playback setting and where its value came from.
struct EngineSetting {
  std::string mode;    // the value
  std::string source;  // "env <VAR>=<v>", "file <path>" or "default (no <VAR>, no <path>)"
};
// Who plays a score: "off" (never the engine), "auto" or "force" (always).
using EngineMode = EngineSetting;

// The override files beside the log folder (inside it when it has no parent), in
// display form: bytes that are no UTF-8 are shown as U+FFFD.
std::string engine_mode_file_path(const std::string& log_folder);
std::string articulations_file_path(const std::string& log_folder);

// "force", "auto" or "off"; "on" or "off" ("1"/"true", "0"/"false" too). Blanks
// around the text and ASCII letter case do not matter.
std::optional<std::string> parse_engine_mode(const std::string& text);
std::optional<std::string> parse_articulations_switch(const std::string& text);

// VELMOR_ENGINE_MODE, else engine-mode.txt, else "auto". Unrecognised values are
// reported to the start-up log.
EngineSetting compute_engine_mode(const std::string& log_folder);
// VELMOR_ENGINE_ARTICULATIONS, else engine-articulations.txt, else "off".
EngineSetting compute_articulations(const std::string& log_folder);

// Resolved on first use and remembered for the rest of the process.
const EngineSetting& resolve_engine_mode();
// The same; its first use writes its value to the start-up log.
const EngineSetting& resolve_articulations();

}  // namespace velmor
