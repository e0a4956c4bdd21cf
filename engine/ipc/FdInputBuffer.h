#pragma once

#include <streambuf>

namespace IPC {

// An input stream buffer over a file descriptor that blocks until bytes come.
// It does not poll before blocking: a thread that spins uses up its share of
// the processor and is then run late on a busy machine. The input ends where a
// read gives no bytes, as when the sender closed it; bytes already taken in
// are still served.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd);

 protected:
  int_type underflow() override;

 private:
  int fd_;
  // A pipe holds 64 KiB: one read takes whatever the sender has written.
  char buffer_[64 * 1024];
};

}  // namespace IPC
