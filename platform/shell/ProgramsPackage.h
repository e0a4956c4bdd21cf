#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The Linux update package: the programs' folder (velmor, velmor_engine, velmor_scanner and the
// instruments folder, as the build lays them out in bin/) as a gzip-compressed tar archive, signed
// like any update package. These are the steps of applying one, each on its own; the updater
// checks the signature and the signed version before any of them.
namespace VELMOR::SHELL {

struct UnpackLimits {
  std::uint64_t maxBytes = 2ull * 1024 * 1024 * 1024;  // all files together
  std::uint64_t maxEntries = 100000;
};

// Unpacks the archive at `archive` into the folder `target`, which must exist and be empty.
// Only folders and regular files are taken (mode bits kept, set-id and sticky bits dropped);
// a link, a device or any other kind of entry, an absolute name or one with a ".." part, a name
// given twice, a damaged header or archive, or more than the limits refuse the whole package.
// An error text, or nothing when every entry was written. On an error `target` may hold part
// of the package: the caller removes it.
std::optional<std::string> unpackProgramsPackage(const std::string& archive, const std::string& target,
                                                 const UnpackLimits& limits = {});

// Why the unpacked folder cannot replace the programs' folder: it lacks an executable `velmor`.
std::optional<std::string> programsFolderProblem(const std::string& folder);

// Exchanges the folders at `a` and `b` in one step (renameat2 RENAME_EXCHANGE): at every moment
// each name holds one whole folder. Both must be on one file system.
std::optional<std::string> exchangeFolders(const std::string& a, const std::string& b);

}  // namespace VELMOR::SHELL
