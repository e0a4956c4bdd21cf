#pragma once

#include <iosfwd>
#include <mutex>

#include "CommandRouter.h"
#include "Log.h"

namespace IPC {

// The request loop: one request line in, one response line out, in order.
class CommandServer {
 public:
  // Records of the loop go to `logChannel` (the engine's or the scanner's file).
  CommandServer(CommandRouter& router, std::istream& input, std::ostream& output,
                LogChannel logChannel = LogChannel::engine);

  void run();
  // Ends the loop before the next line is read; the current response is still written.
  void stop();
  bool running() const { return running_; }

  // Serves one line; no response for an empty line. Exposed for the fuzzer.
  void serveLine(const std::string& line);

  // Writes one line and a newline under the output lock and flushes; from any
  // thread, so response and event lines never mix.
  void writeLine(const std::string& text);

 private:
  void writeResponse(const ResponseMessage& response);

  CommandRouter& router_;
  std::istream& input_;
  std::ostream& output_;
  LogChannel logChannel_;
  bool running_ = false;
  bool stopRequested_ = false;
  std::mutex writeMutex_;
};

}  // namespace IPC
