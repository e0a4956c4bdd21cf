/*
 * Joins paths and finds the folders where this user's runtime and temporary files go. Both lookups
 * try XDG_RUNTIME_DIR first and fall back to a folder under /tmp named after the effective uid;
 * they return an empty string when that fails too, which callers must check for. Nothing is
 * cached: each call reads the environment and checks the folders again.
 */
#include "UserPaths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace VELMOR::OS {

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const bool aSlash = a.back() == '/';
  const bool bSlash = b.front() == '/';
  if (aSlash && bSlash) return a + b.substr(1);
  if (aSlash || bSlash) return a + b;
  return a + "/" + b;
}

bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents come first: with nothing of "/a/b/c" present, the calls go down to "/a" before the
    // first mkdir. A slash at index 0 ends the recursion.
    if (!makeDirectories(path.substr(0, slash))) return false;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  // EEXIST is a success when someone else made the folder since the stat above.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensurePrivateDirectory(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  // lstat reports a link as a link, so it fails the directory test below whatever it points to.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(path.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

namespace {

bool privateXdgRuntimeDir(std::string& out) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg == nullptr || xdg[0] != '/') return false;
  struct stat st {};
  if (::lstat(xdg, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return false;
  }
  out = xdg;
  return true;
}

std::string uidFallback() {
  std::string fallback = "/tmp/velmor-" + std::to_string(::geteuid());
  return ensurePrivateDirectory(fallback) ? fallback : std::string();
}

}  // namespace

std::string userRuntimeDirectory() {
  std::string xdg;
  if (privateXdgRuntimeDir(xdg)) {
    const std::string root = joinPath(xdg, "velmor");
    if (ensurePrivateDirectory(root)) return root;
  }
  return uidFallback();
}

std::string userTempDirectory() {
  std::string xdg;
  if (privateXdgRuntimeDir(xdg)) return xdg;
  return uidFallback();
}

}  // namespace VELMOR::OS
