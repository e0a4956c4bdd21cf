/*
 * Feeds a stream from a file descriptor, polling without sleeping for a set time before it blocks,
 * so that input arriving soon is picked up quickly.
 */
#include "FdInputBuffer.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace IPC {

FdInputBuffer::FdInputBuffer(int fd, std::chrono::microseconds spin) : fd_(fd), spin_(spin) {
  // An empty get area makes the first read call underflow.
  setg(buffer_, buffer_, buffer_);
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const auto deadline = std::chrono::steady_clock::now() + spin_;
  pollfd pfd{fd_, POLLIN, 0};
  for (;;) {
    const bool spinning = std::chrono::steady_clock::now() < deadline;
    const int rc = ::poll(&pfd, 1, spinning ? 0 : -1);
    if (rc < 0 && errno != EINTR) return traits_type::eof();
    if (rc <= 0) continue;
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    // End of file and read errors both end the stream.
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

}  // namespace IPC
