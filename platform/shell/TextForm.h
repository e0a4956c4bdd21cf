#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace VELMOR::SHELL {

// The largest file a page gets in text form: base64 from fs:read_file without `binary`, or text
// from fs:read_text_file. Such an answer travels whole inside the bridge's JSON message, which
// the desktop's main thread and the page's thread each handle in one piece; larger files come as
// binary (fs:read_file with `binary: true`), whatever their size up to the whole-file limit.
inline constexpr std::uint64_t kMaxTextFormBytes = 16ull * 1024 * 1024;

// Reads the whole regular file at `path` for an answer in text form to `command`. An error text
// when it cannot be read, or when it is larger than `limit` (refused from its size before any byte
// is read), naming the binary form; nothing on success.
std::optional<std::string> readFileForTextForm(const std::string& path, const std::string& command, std::string* out,
                                               std::uint64_t limit = kMaxTextFormBytes);

}  // namespace VELMOR::SHELL
