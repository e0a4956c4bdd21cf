#include "engine/EnginePipeWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velmor {

EnginePipeWriter::EnginePipeWriter(int fd) : fd_(fd) {
  if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

EnginePipeWriter::~EnginePipeWriter() {
  if (fd_ >= 0) ::close(fd_);
}

EnginePipeWriter::Status EnginePipeWriter::writeAll(std::string_view bytes,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    std::string* error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      *error = "failed to write whole buffer";
      return Status::Failed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = std::strerror(errno);  // EPIPE: the engine no longer reads
      return Status::Failed;
    }
    // The pipe is full: wait until the engine reads or the deadline passes.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Status::TimedOut;
    pollfd pfd{fd_, POLLOUT, 0};
    if (::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) < 0 && errno != EINTR) {
      *error = std::strerror(errno);
      return Status::Failed;
    }
  }
  return Status::Written;
}

}  // namespace velmor
