#include "FdOutputBuffer.h"

#include <string_view>

#include "os/FileIo.h"

namespace IPC {

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

FdOutputBuffer::~FdOutputBuffer() { drain(); }

void FdOutputBuffer::drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  if (size > 0) VELMOR::OS::writeAll(fd_, std::string_view(pbase(), size));
  setp(buffer_, buffer_ + sizeof buffer_);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type ch) {
  drain();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int FdOutputBuffer::sync() {
  drain();
  return 0;
}

}  // namespace IPC
