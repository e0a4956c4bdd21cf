/*
 * Opens and reads files while accepting regular ones only. readRegularFile builds on
 * openRegularFile, then checks the size before allocating, and closes the descriptor on every
 * path.
 */
#include "sfz/SfzFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace VELMOR::SFZ {

int openRegularFile(const std::string& path, std::string& error) {
  // O_NONBLOCK so that opening a FIFO returns at once; fstat then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The check runs on the open descriptor and not on the path, so it describes the very file that
  // will be read. Folders, which open without error, are refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string& error) {
  out.clear();
  const int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    ::close(fd);
    return false;
  }
  // The size is fixed here, so data appended during the read is ignored and cannot pass maxBytes.
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // One read may return less than asked or be interrupted by a signal, so it repeats until the
  // buffer is full or the file ends.
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;  // shrank while being read
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  ::close(fd);
  return true;
}

}  // namespace VELMOR::SFZ
