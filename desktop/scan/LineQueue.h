#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// What the scanner's two pipe readers hand to the scan job, in one queue.
namespace velmor::scan {

struct ScannerOutput {
  enum class Kind { StdoutLine, StderrLine, StdoutClosed, StderrClosed };
  Kind kind = Kind::StdoutLine;
  std::string text;  // UTF-8, without the line end
  // The line was longer than the reader takes; `text` holds only its start.
  bool overlong = false;
};

// Unbounded, any number of senders, one receiver; a push never waits.
class LineQueue {
 public:
  void push(ScannerOutput message);
  // The next message, waiting at most `wait` for one.
  std::optional<ScannerOutput> pop_for(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ScannerOutput> messages_;
};

}  // namespace velmor::scan
