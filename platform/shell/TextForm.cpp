#include "TextForm.h"

#include <sys/stat.h>

#include "os/SafeFile.h"

namespace VELMOR::SHELL {

std::optional<std::string> readFileForTextForm(const std::string& path, const std::string& command, std::string* out,
                                               std::uint64_t limit) {
  auto error = OS::readRegularFile(path, out, limit);
  if (!error) return std::nullopt;
  // Refused for its size (before the read, or grown past the limit while read): said in terms of
  // the text form, with the way to read it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) <= limit)
    return error;
  // Above the whole-file limit the binary form refuses it too: said as every read says it.
  if (static_cast<std::uint64_t>(st.st_size) > OS::kMaxWholeFileBytes) return OS::readRegularFile(path, out);
  out->clear();
  std::string form = command == "fs:read_file" ? "as base64 text" : "as text";
  return "failed to read file " + path + ": it is " + std::to_string(st.st_size) + " bytes, and " + command +
         " answers at most " + std::to_string(limit) + " bytes " + form +
         "; read it as binary (fs:read_file with binary: true)";
}

}  // namespace VELMOR::SHELL
