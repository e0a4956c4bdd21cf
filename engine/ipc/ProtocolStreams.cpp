#include "ProtocolStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace IPC {

ProtocolStreams::ProtocolStreams() {
  inputFd_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  outputFd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (!ok()) {
    error_ = std::string("cannot copy the standard streams: ") + std::strerror(errno);
    return;
  }
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull >= 0) {
    ::dup2(devNull, 0);
    // Without a standard error to send plug-in output to, it goes nowhere.
    if (::dup2(2, 1) < 0) ::dup2(devNull, 1);
    // When we were started without a standard error, /dev/null now is one: keep it,
    // or the next file opened would take descriptor 2 and get plug-in output.
    if (devNull > 2) ::close(devNull);
  } else if (::dup2(2, 1) < 0) {
    error_ = std::string("cannot move standard output away from the protocol: ") + std::strerror(errno);
    ::close(outputFd_);
    outputFd_ = -1;
  }
}

ProtocolStreams::~ProtocolStreams() {
  if (inputFd_ >= 0) ::close(inputFd_);
  if (outputFd_ >= 0) ::close(outputFd_);
}

}  // namespace IPC
