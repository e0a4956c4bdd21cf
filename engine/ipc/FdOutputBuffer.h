#pragma once

#include <streambuf>

namespace IPC {

// An output stream buffer over a file descriptor. Bytes are collected until a
// flush and then written whole; a failed write (the reader has gone) drops the
// bytes and is not reported, since no caller could do anything about it.
class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd);
  ~FdOutputBuffer() override;

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  void drain();

  int fd_;
  char buffer_[8192];
};

}  // namespace IPC
