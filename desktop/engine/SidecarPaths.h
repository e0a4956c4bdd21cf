#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/Outcome.h"

// Where the child programs (the engine, the scanner) and the instruments folder
// are looked for, and the environment every child gets. Everything is looked up
// anew on each call, so what appears between two starts is found by the next.
namespace velmor {

// Each function takes the path of the running program: empty means this process's
// own executable (/proc/self/exe); tests pass a program in a temporary tree.

// <exe dir>/name, <exe dir>/resources/name, and the two development build folders
// under resources/src-engine/build. Empty, with a line in init.log, when the
// program's path or its folder cannot be had.
std::vector<std::filesystem::path> exe_relative_candidates(std::string_view name, const std::string& program = {});

// The first candidate of `file` that exists (any kind of entry), logging each one
// tested as "<label> candidate: <path> exists=<true|false>" and the result as
// "<label> executable resolved: <path>"; empty when none exists.
std::optional<std::filesystem::path> find_sidecar_executable(std::string_view file, std::string_view label,
                                                             const std::string& program = {});

// The engine executable, or AUD_001 "velmor_engine executable not found".
Outcome<std::filesystem::path> resolve_engine_executable(const std::string& program = {});

// The first instruments folder among the candidates, canonical; empty (with a line
// in init.log) when there is none.
std::optional<std::string> find_instruments_dir(const std::string& program = {});

// The variables a child's environment gets on top of ours: VELMOR_LOG_DIR,
// VELMOR_SHM_DIR and, when an instruments folder is found, VELMOR_INSTRUMENTS_DIR.
// They are handed to the child's start (never set in this process, whose other
// threads read the environment).
std::vector<std::pair<std::string, std::optional<std::string>>> sidecar_env(const std::string& program = {});

inline constexpr std::string_view kEngineExecutable = "velmor_engine";
inline constexpr std::string_view kScannerExecutable = "velmor_scanner";

}  // namespace velmor
