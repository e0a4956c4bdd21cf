#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileIo.h"

namespace VELMOR::OS {

namespace {

// Leaves room for the hidden prefix and the random suffix within NAME_MAX.
constexpr std::size_t kTempStemBytes = 200;

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string failure(const char* verb, const std::string& path, const std::string& reason) {
  return std::string("failed to ") + verb + " file " + path + ": " + reason;
}

std::string systemFailure(const char* verb, const std::string& path, int err) {
  return failure(verb, path, std::strerror(err));
}

std::string notRegular(const char* verb, const std::string& path, mode_t mode) {
  return failure(verb, path, "it is " + kindOf(mode) + ", not a regular file");
}

std::string tooLarge(const std::string& path, std::uint64_t limit) {
  return failure("read", path, "it is larger than the limit of " + std::to_string(limit) + " bytes");
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder's entry is durable only once the folder itself is synced; a failure
// here leaves the new contents in place, so it is not reported.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool clearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The existing target's metadata for a write (nullopt in `*problem` when it may be
// written); `*exists` tells whether there is a file to keep the mode of.
std::optional<std::string> checkWriteTarget(const std::string& path, struct stat* st, bool* exists) {
  *exists = false;
  if (::lstat(path.c_str(), st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return systemFailure("write", path, errno);
  }
  if (!S_ISREG(st->st_mode)) return notRegular("write", path, st->st_mode);
  *exists = true;
  return std::nullopt;
}

// Gives the temporary file what the replaced file had, so that a save changes the
// contents only. The owner can be kept only by a privileged process; otherwise the
// file stays ours, as any new file would be.
void keepMetadata(int fd, const struct stat& old) {
  ::fchmod(fd, old.st_mode & 07777);
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) ::fchmod(fd, old.st_mode & 07777);
  }
}

std::optional<std::string> appendTo(const std::string& path, std::string_view bytes, bool create) {
  struct stat st {};
  bool exists = false;
  if (auto problem = checkWriteTarget(path, &st, &exists)) return problem;
  if (!exists && !create) return systemFailure("open", path, ENOENT);
  int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  Fd fd(::open(path.c_str(), flags, 0600));
  if (fd.fd < 0) return systemFailure("open", path, errno);
  // The name may have changed between the check and the open.
  if (::fstat(fd.fd, &st) != 0) return systemFailure("write", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("write", path, st.st_mode);
  clearNonBlocking(fd.fd);
  if (!writeAll(fd.fd, bytes)) return systemFailure("write", path, errno);
  if (::close(fd.release()) != 0) return systemFailure("write", path, errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readRegularFile(const std::string& path, std::string* out, std::uint64_t limit) {
  out->clear();
  struct stat st {};
  // The type is known before anything is opened: opening a FIFO or a device can
  // block or act on the device.
  if (::stat(path.c_str(), &st) != 0) return systemFailure("open", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("read", path, st.st_mode);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge(path, limit);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0) return systemFailure("open", path, errno);
  // The name may have been replaced between the check and the open.
  if (::fstat(fd.fd, &st) != 0) return systemFailure("read", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("read", path, st.st_mode);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge(path, limit);
  clearNonBlocking(fd.fd);
  out->reserve(static_cast<std::size_t>(st.st_size));
  // Files such as those under /proc tell size 0 and still have contents: read to the
  // end, but never past the limit.
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      out->clear();
      return systemFailure("read", path, err);
    }
    if (n == 0) break;
    if (out->size() + static_cast<std::size_t>(n) > limit) {
      out->clear();
      out->shrink_to_fit();
      return tooLarge(path, limit);
    }
    out->append(buf.data(), static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> readRegularFileTail(const std::string& path, std::uint64_t maxBytes, std::string* out) {
  out->clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return systemFailure("open", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("read", path, st.st_mode);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0) return systemFailure("open", path, errno);
  if (::fstat(fd.fd, &st) != 0) return systemFailure("read", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("read", path, st.st_mode);
  clearNonBlocking(fd.fd);
  // The size seen now fixes the window: a log that grows meanwhile keeps its new lines out.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
  const std::size_t want = static_cast<std::size_t>(size - start);
  out->resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd.fd, out->data() + got, want - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      out->clear();
      return systemFailure("read", path, err);
    }
    if (n == 0) break;  // truncated while read: what is there
    got += static_cast<std::size_t>(n);
  }
  out->resize(got);
  return std::nullopt;
}

std::optional<std::string> writeTargetProblem(const std::string& path) {
  struct stat st {};
  bool exists = false;
  return checkWriteTarget(path, &st, &exists);
}

std::string createTempBeside(const std::string& target, std::string* error) {
  std::string stem = nameOf(target);
  if (stem.size() > kTempStemBytes) stem.resize(kTempStemBytes);
  std::string pattern = folderOf(target) + "/." + stem + ".velmor-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // 0600, O_EXCL
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return {};
  }
  ::close(fd);
  return std::string(buf.data());
}

std::optional<std::string> replaceWithTemp(const std::string& temp, const std::string& target) {
  auto fail = [&](std::string text) {
    ::unlink(temp.c_str());
    return std::optional<std::string>(std::move(text));
  };
  struct stat old {};
  bool exists = false;
  if (auto problem = checkWriteTarget(target, &old, &exists)) return fail(*problem);
  Fd fd(::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) return fail(systemFailure("write", target, errno));
  if (exists) keepMetadata(fd.fd, old);
  if (::fsync(fd.fd) != 0) return fail(systemFailure("write", target, errno));
  if (::close(fd.release()) != 0) return fail(systemFailure("write", target, errno));
  // Checked once more right before the rename, which would replace whatever has the
  // name by then.
  if (auto problem = checkWriteTarget(target, &old, &exists)) return fail(*problem);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(systemFailure("write", target, errno));
  syncFolder(folderOf(target));
  return std::nullopt;
}

std::optional<std::string> writeFileSafely(const std::string& path, std::string_view bytes, WriteOptions options) {
  if (options.append) return appendTo(path, bytes, options.create);
  struct stat old {};
  bool exists = false;
  if (auto problem = checkWriteTarget(path, &old, &exists)) return problem;
  if (!exists && !options.create) return systemFailure("open", path, ENOENT);
  std::string error;
  const std::string temp = createTempBeside(path, &error);
  if (temp.empty()) return failure("write", path, error);
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0 || !writeAll(fd.fd, bytes)) {
      const int err = errno;
      ::unlink(temp.c_str());
      return systemFailure("write", path, err);
    }
    if (::close(fd.release()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return systemFailure("write", path, err);
    }
  }
  return replaceWithTemp(temp, path);
}

int openRegularFile(const std::string& path, int flags, std::string* error) {
  const int access = flags & O_ACCMODE;
  const bool writes = access != O_RDONLY || (flags & (O_TRUNC | O_APPEND | O_CREAT)) != 0;
  struct stat st {};
  if (writes) {
    bool exists = false;
    if (auto problem = checkWriteTarget(path, &st, &exists)) {
      if (error) *error = *problem;
      return -1;
    }
  } else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (error) *error = notRegular("open", path, st.st_mode);
    return -1;
  }
  int openFlags = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (writes) openFlags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), openFlags, 0600));
  if (fd.fd < 0) {
    if (error) *error = systemFailure("open", path, errno);
    return -1;
  }
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = notRegular("open", path, st.st_mode);
    return -1;
  }
  clearNonBlocking(fd.fd);
  return fd.release();
}

}  // namespace VELMOR::OS
