#pragma once

#include <iosfwd>
#include <mutex>

#include "CommandRouter.h"

namespace IPC {

// The request loop: one request line in, one response line out, in order.
class CommandServer {
 public:
  CommandServer(CommandRouter& router, std::istream& input, std::ostream& output);

  void run();
  // Ends the loop before the next line is read; the current response is still written.
  void stop();
  bool running() const { return running_; }

  // Serves one line; no response for an empty line. Exposed for the fuzzer.
  void serveLine(const std::string& line);

 private:
  void writeResponse(const ResponseMessage& response);

  CommandRouter& router_;
  std::istream& input_;
  std::ostream& output_;
  bool running_ = false;
  bool stopRequested_ = false;
  std::mutex writeMutex_;
};

}  // namespace IPC
