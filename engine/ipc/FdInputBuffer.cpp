#include "FdInputBuffer.h"

#include <cerrno>
#include <unistd.h>

namespace IPC {

FdInputBuffer::FdInputBuffer(int fd) : fd_(fd) { setg(buffer_, buffer_, buffer_); }

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

}  // namespace IPC
