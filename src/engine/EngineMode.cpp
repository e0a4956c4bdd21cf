/*
 * Settles the engine mode from the environment, then a file, then a default, and keeps with it a
 * text that says where it came from. A source whose value is not recognised is logged and passed
 * over, so a typing error in one falls through to the next.
 */
#include "engine/EngineMode.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logs/DesktopLog.h"

namespace velmor {
namespace {

constexpr const char* kVariable = "VELMOR_ENGINE_MODE";

// Trims ASCII white space and folds A to Z, so " Force\n" from a text file reads as "force". Text
// of white space alone becomes empty, which recognised() turns down.
std::string normalised(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  std::string out = text.substr(first, last - first + 1);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool recognised(const std::string& mode) { return mode == "off" || mode == "auto" || mode == "force"; }

}  // namespace

EngineMode compute_engine_mode(const std::string& log_folder) {
  // For "/a/logs" the file is "/a/engine-mode.txt". The folder must come without a trailing slash,
  // since parent_path of "/a/logs/" is "/a/logs" itself.
  const std::string path = (std::filesystem::path(log_folder).parent_path() / "engine-mode.txt").string();
  if (const char* value = std::getenv(kVariable); value != nullptr) {
    const std::string mode = normalised(value);
    if (recognised(mode)) return {mode, std::string("env ") + kVariable + "=" + value};
    append_init_log(std::string("engine mode: ignoring unrecognised ") + kVariable + "=" + value +
                    " (expected off|auto|force)");
  }
  std::ifstream file(path);
  if (file) {
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string mode = normalised(contents.str());
    if (recognised(mode)) return {mode, "file " + path};
    append_init_log("engine mode: ignoring unrecognised contents of " + path + " (expected off|auto|force)");
  }
  return {"auto", std::string("default (no ") + kVariable + ", no " + path + ")"};
}

const EngineMode& resolve_engine_mode() {
  // Threads that arrive together wait for one computation; a variable or file changed later has no
  // effect on this result.
  static const EngineMode mode = compute_engine_mode(log_dir());
  return mode;
}

}  // namespace velmor
