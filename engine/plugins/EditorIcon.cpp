#include "plugins/EditorIcon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The icon images, linked in: per image a little-endian u32 size, then size x
// size little-endian u32 ARGB pixels, row by row.
extern "C" const unsigned char velmor_editor_icon[];
extern "C" const unsigned char velmor_editor_icon_end[];

namespace AUDIO_PROCESSING {

namespace {

std::uint32_t readU32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// ENOENT when the blob has no image of that size.
int findImage(int size, std::vector<unsigned long>& out) {
  const unsigned char* p = velmor_editor_icon;
  const unsigned char* end = velmor_editor_icon_end;
  while (end - p >= 4) {
    const std::uint32_t side = readU32(p);
    p += 4;
    const std::size_t bytes = std::size_t{side} * side * 4;
    if (side == 0 || static_cast<std::size_t>(end - p) < bytes) return EINVAL;
    if (static_cast<int>(side) == size) {
      out.reserve(2 + bytes / 4);
      out.push_back(side);
      out.push_back(side);
      for (std::size_t i = 0; i < bytes; i += 4) out.push_back(readU32(p + i));
      return 0;
    }
    p += bytes;
  }
  return ENOENT;
}

void logIconLoad(int size, bool success, int error) {
  const char* path = std::getenv("VELMOR_ENGINE_LOG_FILE");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = "{\"event\":\"plugin_ui.icon_load\",\"size\":" + std::to_string(size) +
                           ",\"success\":" + (success ? "true" : "false") + ",\"lastError\":" + std::to_string(error) +
                           "}\n";
  // One write, so lines of other writers of the file do not interleave with it.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

std::vector<unsigned long> loadEditorIcon(int size) {
  std::vector<unsigned long> out;
  const int error = findImage(size, out);
  if (error != 0) out.clear();
  logIconLoad(size, error == 0, error);
  return out;
}

}  // namespace AUDIO_PROCESSING
