#include "engine/SidecarPaths.h"

#include <system_error>

#include "engine/EngineErrors.h"
#include "logs/DesktopLog.h"
#include "startup/ShmRoot.h"

namespace velmor {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> program_folder(std::string_view name, const std::string& program) {
  fs::path exe;
  if (program.empty()) {
    std::error_code ec;
    exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
      append_init_log("failed to resolve current exe for " + std::string(name) + ": " + ec.message());
      return std::nullopt;
    }
  } else {
    exe = program;
  }
  fs::path folder = exe.parent_path();
  if (folder.empty()) {
    append_init_log("failed to resolve exe dir for " + std::string(name));
    return std::nullopt;
  }
  return folder;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;  // follows links; what cannot be queried counts as missing
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && !ec;
}

}  // namespace

std::vector<fs::path> exe_relative_candidates(std::string_view name, const std::string& program) {
  const auto folder = program_folder(name, program);
  if (!folder) return {};
  const fs::path resources = *folder / "resources";
  return {*folder / name, resources / name, resources / "src-engine" / "build" / "vs-debug/Release" / name,
          resources / "src-engine" / "build" / "vs-debug/Debug" / name};
}

std::optional<fs::path> find_sidecar_executable(std::string_view file, std::string_view label,
                                                const std::string& program) {
  for (const fs::path& candidate : exe_relative_candidates(file, program)) {
    const bool found = entry_exists(candidate);
    append_init_log(std::string(label) + " candidate: " + candidate.string() + " exists=" + (found ? "true" : "false"));
    if (found) {
      append_init_log(std::string(label) + " executable resolved: " + candidate.string());
      return candidate;
    }
  }
  return std::nullopt;
}

Outcome<fs::path> resolve_engine_executable(const std::string& program) {
  if (auto found = find_sidecar_executable(kEngineExecutable, "engine", program)) return *found;
  append_init_log("engine executable not found");
  log_ipc_event("error", "engine.ensure_started.not_found", "engine.sidecar", nlohmann::json::object());
  append_init_log("engine startup failed: executable not found");
  return engine_error(EngineFailure::ExecutableNotFound, {}, {});
}

std::optional<std::string> find_instruments_dir(const std::string& program) {
  std::vector<fs::path> candidates = exe_relative_candidates("instruments", program);
  if (!candidates.empty()) {
    if (const auto folder = program_folder("instruments", program)) {
      candidates.push_back(*folder / "../../sidecar/instruments");
    }
  }
  for (const fs::path& candidate : candidates) {
    if (!is_folder(candidate)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    const std::string path = ec ? candidate.string() : canonical.string();
    append_init_log("instruments dir resolved: " + path);
    return path;
  }
  append_init_log(
      "instruments dir not found - the engine will use its built-in General MIDI soundfont; curated SFZ instruments "
      "are unavailable");
  return std::nullopt;
}

std::vector<std::pair<std::string, std::optional<std::string>>> sidecar_env(const std::string& program) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  env.emplace_back("VELMOR_LOG_DIR", log_dir());
  // Without a per-user runtime folder there is no private root to give; the
  // child then uses its own default.
  if (const std::string shm = shm_root_dir(); !shm.empty()) env.emplace_back("VELMOR_SHM_DIR", shm);
  if (auto instruments = find_instruments_dir(program)) env.emplace_back("VELMOR_INSTRUMENTS_DIR", *instruments);
  return env;
}

}  // namespace velmor
