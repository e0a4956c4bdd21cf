#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and writes on paths that come from a page. Only regular files
// are read or written: a device, FIFO, socket or directory is refused before it is
// opened for its contents, so that nothing can block a worker (a FIFO without a
// writer), grow without end (/dev/zero) or replace a device node (/dev/full).
// Every function answers an error text, or nothing on success; none throws.
namespace VELMOR::OS {

// The largest file read whole: above every score and settings file.
inline constexpr std::uint64_t kMaxWholeFileBytes = 256ull * 1024 * 1024;

// Reads the whole regular file at `path` (a link is followed) into `*out`. Files
// whose size is above `limit` are refused from their size before any byte is read;
// a file that grows past it while being read is refused too.
std::optional<std::string> readRegularFile(const std::string& path, std::string* out,
                                           std::uint64_t limit = kMaxWholeFileBytes);

// Reads at most the last `maxBytes` bytes of the regular file at `path` (a link is
// followed) into `*out`: the whole file when it is not larger. Bytes appended while
// it is read are left out, so the answer never exceeds `maxBytes`.
std::optional<std::string> readRegularFileTail(const std::string& path, std::uint64_t maxBytes, std::string* out);

struct WriteOptions {
  bool append = false;  // add to the end of the file instead of replacing it
  bool create = true;   // a missing file is created (mode 0600)
};

// Why `path` may not be written: it exists and is a link or no regular file.
// Nothing when it is a regular file or does not exist.
std::optional<std::string> writeTargetProblem(const std::string& path);

// Writes `bytes` to `path`. A replace never touches the old file until the new
// contents are complete on disk: they go to a private temporary file in the same
// folder, which is synced and renamed over the target (the folder is synced after),
// keeping the old file's mode. On any failure the temporary file is removed and the
// old file is left whole. An append opens the file itself, without following a link.
std::optional<std::string> writeFileSafely(const std::string& path, std::string_view bytes, WriteOptions options = {});

// A new, empty temporary file (0600, created exclusively) in the folder of
// `target`, with a hidden name made from the target's; its path, or empty with
// `*error` set.
std::string createTempBeside(const std::string& target, std::string* error);

// Puts the complete temporary file `temp` (made by createTempBeside and written by
// someone else) in place of `target`: the target is checked again, the temporary
// file takes the old file's mode, is synced and renamed over the target, and the
// folder is synced. The temporary file is removed on failure.
std::optional<std::string> replaceWithTemp(const std::string& temp, const std::string& target);

// Opens `path` for a file handle with the open(2) `flags` given (O_CREAT makes the
// file 0600). The target must be a regular file; for writing it must not be a
// link. Opening never blocks. A descriptor, or -1 with `*error` set.
int openRegularFile(const std::string& path, int flags, std::string* error);

}  // namespace VELMOR::OS
