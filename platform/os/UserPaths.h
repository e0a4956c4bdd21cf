#pragma once

#include <string>

namespace VELMOR::OS {

// Creates `path` and every missing parent. Folders created here get mode 0700.
// Returns true when `path` exists as a directory afterwards.
bool makeDirectories(const std::string& path);

// Ensures `path` is a private folder of the calling user: a real directory (not a
// link), owned by the effective uid, with no group or other permission bits.
// Creates it (0700) when missing and tightens the mode of an own folder.
bool ensurePrivateDirectory(const std::string& path);

// The per-user temporary folder: $XDG_RUNTIME_DIR when it is a private folder of
// this user, else /tmp/velmor-<uid> created 0700 and owner-checked.
// Empty when neither can be had.
std::string userTempDirectory();

// The per-user runtime root: $XDG_RUNTIME_DIR/velmor when $XDG_RUNTIME_DIR is a
// private folder of this user, else /tmp/velmor-<uid>; created 0700 and
// owner-checked. Empty when neither can be had.
std::string userRuntimeDirectory();

// Joins two path pieces with exactly one slash between them.
std::string joinPath(const std::string& a, const std::string& b);

}  // namespace VELMOR::OS
