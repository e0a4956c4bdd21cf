#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

#include "CommandRouter.h"
#include "Log.h"

namespace IPC {

// The longest request line served. A longer one is answered INVALID_REQUEST and the rest of it
// is read and dropped as it comes, never held: a runaway sender costs time, not memory.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{16} << 20;

// One line of the input, up to its line feed (which is dropped, as is a carriage return just
// before it). `line` holds at most `limit` bytes; a longer line keeps its first `limit` bytes
// there and reports its whole length.
struct LineRead {
  enum Status { line, tooLong, ended };
  Status status = ended;
  std::uint64_t length = 0;  // bytes of the line, without its line end
};
LineRead readLimitedLine(std::istream& input, std::string& line, std::size_t limit);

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
  // Answers a line longer than the limit; `head` is its first part, where the id may be read.
  void refuseLongLine(const std::string& head, std::uint64_t length, std::size_t limit);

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
