#include "FdInputBuffer.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace IPC {

FdInputBuffer::FdInputBuffer(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) { setg(buffer_, buffer_, buffer_); }

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  pollfd pfds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    // Without a stop pipe to watch, the read itself waits.
    if (stopFd_ >= 0) {
      const int rc = ::poll(pfds, 2, -1);
      if (rc < 0 && errno != EINTR) return traits_type::eof();
      if (rc <= 0) continue;
      if (pfds[1].revents != 0) return traits_type::eof();
    }
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

}  // namespace IPC
