#pragma once

#include <chrono>
#include <streambuf>

namespace IPC {

// An input stream buffer over a file descriptor that, when no byte is waiting,
// polls for a short while before it blocks. Requests come in bursts and each
// waits for its reply, so staying awake briefly spares the sender a thread
// wake-up per request. When `stopFd` becomes readable the input ends there,
// as if the sender had closed it; bytes already taken in are still served.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd, std::chrono::microseconds spin = std::chrono::microseconds(200), int stopFd = -1);

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::chrono::microseconds spin_;
  int stopFd_;
  char buffer_[8192];
};

}  // namespace IPC
