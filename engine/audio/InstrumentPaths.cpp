#include "audio/InstrumentPaths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace AUDIO_PROCESSING {

namespace fs = std::filesystem;

std::string executablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(buffer)) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string executableDirectory() {
  const std::string exe = executablePath();
  if (exe.empty()) return {};
  const fs::path parent = fs::path(exe).parent_path();
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(parent, ec);
  return ec ? parent.string() : canonical.string();
}

std::string instrumentsFolderFrom(const std::string& environmentValue, const std::string& executableDir) {
  if (!environmentValue.empty()) return environmentValue;
  if (!executableDir.empty()) return (fs::path(executableDir) / "instruments").string();
  return "instruments";
}

std::string instrumentsFolder() {
  const char* env = std::getenv("VELMOR_INSTRUMENTS_DIR");
  return instrumentsFolderFrom(env != nullptr ? env : "", executableDirectory());
}

std::string resolveInstrumentPathIn(const std::string& folder, const std::string& spec) {
  std::string portable = spec;
  std::replace(portable.begin(), portable.end(), '\\', '/');
  return (fs::path(folder) / portable).lexically_normal().string();
}

std::string resolveInstrumentPath(const std::string& spec) {
  return resolveInstrumentPathIn(instrumentsFolder(), spec);
}

std::string instrumentFilePart(const std::string& spec, const std::string& resolvedPath) {
  if (spec.find(".sf2") == std::string::npos) return resolvedPath;
  return resolvedPath.substr(0, resolvedPath.find('#'));
}

bool isInsideFolder(const std::string& file, const std::string& folder) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(folder), ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(fs::path(file), ec);
  if (ec) return false;
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // the empty last element of a folder written with a trailing "/"
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

}  // namespace AUDIO_PROCESSING
