#pragma once

#include <string>

namespace IPC {

// Keeps the request and response pipes away from plug-in code. The engine and
// the scanner take private copies of standard input and output for their
// protocol, then point descriptor 1 at standard error and descriptor 0 at
// /dev/null before any plug-in is loaded: whatever a plug-in prints lands on
// standard error and whatever it reads is nothing, so every line on the
// protocol's output is a reply. Call once, first thing in main, while no other
// thread runs.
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

}  // namespace IPC
