#include "ProgramsPackage.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VELMOR::SHELL {

namespace {

constexpr std::size_t kBlock = 512;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

class GzipReader {
 public:
  explicit GzipReader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      file_ = ::gzdopen(fd, "rb");
      if (!file_) ::close(fd);
    }
  }
  ~GzipReader() {
    if (file_) ::gzclose(file_);
  }
  bool open() const { return file_ != nullptr; }
  // Exactly `size` bytes, or false (the archive ends early or is damaged).
  bool read(void* into, std::size_t size) {
    auto* at = static_cast<unsigned char*>(into);
    while (size > 0) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
      const int n = ::gzread(file_, at, chunk);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  gzFile file_ = nullptr;
};

std::optional<std::uint64_t> octal(const unsigned char* field, std::size_t size) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  bool any = false;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    any = true;
  }
  for (; i < size; ++i)
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  if (!any) return std::nullopt;
  return value;
}

std::string text(const unsigned char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

bool checksumHolds(const std::array<unsigned char, kBlock>& h) {
  const auto stored = octal(h.data() + 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == *stored;
}

// The name relative to the target, or an error: no absolute name, no ".." part, no control
// characters. "./" parts are dropped; "." alone is the target itself (empty).
std::optional<std::string> cleanName(const std::string& name, std::string* error) {
  if (name.empty() || name.front() == '/') {
    *error = "the update package holds the absolute or empty name \"" + name + "\"";
    return std::nullopt;
  }
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part =
        std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      *error = "the update package holds a name that leaves its folder: \"" + name + "\"";
      return std::nullopt;
    }
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7f) {
        *error = "the update package holds a name with a control character";
        return std::nullopt;
      }
    }
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Makes each folder of `relative` below `target` (0755); they are ours, made by this unpack or
// by an earlier folder entry, and never links (none is unpacked).
bool makeParents(const std::string& target, const std::string& relative, std::string* error) {
  std::size_t at = 0;
  while ((at = relative.find('/', at)) != std::string::npos) {
    const std::string dir = target + "/" + relative.substr(0, at);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = systemError("cannot create " + dir);
      return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *error = "the update package puts a file where it needs the folder " + relative.substr(0, at);
      return false;
    }
    ++at;
  }
  return true;
}

// The pax extended header's "path" record, when it has one.
std::optional<std::string> paxPath(const std::string& records) {
  std::size_t at = 0;
  std::optional<std::string> path;
  while (at < records.size()) {
    const std::size_t space = records.find(' ', at);
    if (space == std::string::npos) return path;
    const std::size_t length = std::strtoull(records.c_str() + at, nullptr, 10);
    if (length == 0 || at + length > records.size()) return path;
    const std::string record = records.substr(space + 1, at + length - space - 2);  // without "\n"
    if (record.rfind("path=", 0) == 0) path = record.substr(5);
    at += length;
  }
  return path;
}

}  // namespace

std::optional<std::string> unpackProgramsPackage(const std::string& archive, const std::string& target,
                                                 const UnpackLimits& limits) {
  GzipReader in(archive);
  if (!in.open()) return systemError("cannot open the update package " + archive);
  std::set<std::string> seen;
  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  std::optional<std::string> longName;  // from a GNU long-name or a pax entry, for the next one
  std::array<unsigned char, kBlock> h{};
  std::vector<char> buffer(1 << 16);
  std::string error;
  for (;;) {
    if (!in.read(h.data(), kBlock)) return "the update package ends before its end marker, or is damaged";
    bool zero = true;
    for (unsigned char c : h) zero = zero && c == 0;
    if (zero) return std::nullopt;  // the end (a second zero block may follow)
    if (!checksumHolds(h)) return "the update package has a damaged entry header";
    if (++entries > limits.maxEntries) return "the update package holds too many entries";
    if ((h[124] & 0x80) != 0) return "the update package holds an entry too large to unpack";
    const auto size = octal(h.data() + 124, 12);
    if (!size) return "the update package has a damaged entry size";
    const auto mode = octal(h.data() + 100, 8).value_or(0644);
    const char type = static_cast<char>(h[156]);
    std::string name = text(h.data(), 100);
    // POSIX ustar keeps a name prefix here; the old GNU format keeps times in the same place.
    const bool ustar = std::memcmp(h.data() + 257, "ustar\0", 6) == 0;
    if (ustar && h[345] != 0) name = text(h.data() + 345, 155) + "/" + name;
    const std::uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;

    if (type == 'L' || type == 'x' || type == 'g') {  // names for the next entry, or global records
      if (*size > 64 * 1024) return "the update package has an oversized extended header";
      std::string data(padded, '\0');
      if (!in.read(data.data(), padded)) return "the update package ends inside an extended header";
      data.resize(*size);
      if (type == 'L') longName = text(reinterpret_cast<const unsigned char*>(data.data()), data.size());
      if (type == 'x')
        if (auto path = paxPath(data)) longName = *path;
      continue;
    }
    if (longName) name = *std::exchange(longName, std::nullopt);
    const auto relative = cleanName(name, &error);
    if (!relative) return error;
    if (type != '0' && type != '\0' && type != '5') {
      return "the update package holds \"" + name + "\", a link or special file: only files and folders are unpacked";
    }
    if (relative->empty()) {
      if (type != '5') return "the update package holds a file without a name";
      continue;  // "./", the folder itself
    }
    if (!seen.insert(*relative).second) return "the update package holds \"" + *relative + "\" twice";
    if (!makeParents(target, *relative, &error)) return error;
    const std::string path = target + "/" + *relative;
    const mode_t bits = static_cast<mode_t>(mode & 0777) | S_IRUSR | S_IWUSR;
    if (type == '5') {
      if (::mkdir(path.c_str(), (bits | S_IXUSR) & 0755) != 0 && errno != EEXIST)
        return systemError("cannot create " + path);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the update package holds \"" + *relative + "\" as a file and as a folder";
      continue;
    }
    total += *size;
    if (total > limits.maxBytes)
      return "the update package unpacks to more than " + std::to_string(limits.maxBytes) + " bytes";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits & 0755);
    if (fd < 0) return systemError("cannot create " + path);
    std::uint64_t left = padded;
    std::uint64_t data = *size;
    bool ok = true;
    while (left > 0 && ok) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!in.read(buffer.data(), chunk)) {
        ::close(fd);
        return "the update package ends inside \"" + *relative + "\"";
      }
      const std::size_t useful = static_cast<std::size_t>(std::min<std::uint64_t>(data, chunk));
      for (std::size_t done = 0; done < useful;) {
        const ssize_t n = ::write(fd, buffer.data() + done, useful - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ok = false;
          break;
        }
        done += static_cast<std::size_t>(n);
      }
      data -= useful;
      left -= chunk;
    }
    if (!ok) {
      error = systemError("cannot write " + path);
      ::close(fd);
      return error;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return systemError("cannot write " + path);
  }
}

std::optional<std::string> programsFolderProblem(const std::string& folder) {
  const std::string program = folder + "/velmor";
  struct stat st {};
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return "the update package holds no program velmor at its top";
  return std::nullopt;
}

std::optional<std::string> exchangeFolders(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return systemError("cannot exchange " + a + " and " + b);
  return std::nullopt;
}

}  // namespace VELMOR::SHELL
