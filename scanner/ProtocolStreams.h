#pragma once

#include <string>

namespace SCANNER {

// Keeps the request and response pipes away from plug-in code. The scanner
// takes private copies of standard input and output for its protocol, then
// points descriptor 1 at standard error and descriptor 0 at /dev/null before
// any module is loaded: whatever a module prints lands on standard error and
// whatever it reads is nothing, so the protocol lines stay whole. SIGPIPE is
// ignored, so a reader that has gone makes writes fail instead of ending us.
class ProtocolStreams {
 public:
  ProtocolStreams();
  ~ProtocolStreams();
  ProtocolStreams(const ProtocolStreams&) = delete;
  ProtocolStreams& operator=(const ProtocolStreams&) = delete;

  bool ok() const { return inputFd_ >= 0 && outputFd_ >= 0; }
  const std::string& error() const { return error_; }
  int inputFd() const { return inputFd_; }
  int outputFd() const { return outputFd_; }

 private:
  int inputFd_ = -1;
  int outputFd_ = -1;
  std::string error_;
};

}  // namespace SCANNER
