#pragma once

#include <streambuf>

namespace IPC {

// An input stream buffer over a file descriptor that blocks until bytes come.
// It does not poll before blocking: a thread that spins uses up its share of
// the processor and is then run late on a busy machine. When `stopFd` becomes
// readable the input ends there, as if the sender had closed it; bytes already
// taken in are still served.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd, int stopFd = -1);

 protected:
  int_type underflow() override;

 private:
  int fd_;
  int stopFd_;
  char buffer_[8192];
};

}  // namespace IPC
