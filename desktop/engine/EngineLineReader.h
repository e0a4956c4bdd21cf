#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "engine/EngineLimits.h"

namespace velmor {

// Reads the engine's standard output line by line, each line up to and including
// its line feed, through a fixed block buffer. Owns the descriptor.
class EngineLineReader {
 public:
  enum class Status {
    Line,      // `line` holds one line; the last one may lack its line feed
    End,       // end of output
    Failed,    // a read error, a line that is not UTF-8 or a line over the cap; `error` says which
    TimedOut,  // nothing more before the deadline
  };
  struct Result {
    Status status;
    std::string line;
    std::string error;
  };

  explicit EngineLineReader(int fd, std::size_t maxLine = engine_limits::kMaxReplyLineBytes);
  ~EngineLineReader();
  EngineLineReader(const EngineLineReader&) = delete;
  EngineLineReader& operator=(const EngineLineReader&) = delete;

  Result readLine(std::chrono::steady_clock::time_point deadline);

 private:
  enum class Fill { Data, End, Failed, TimedOut };
  Fill fill(std::chrono::steady_clock::time_point deadline, std::string* error);

  int fd_;
  std::size_t maxLine_;
  char buffer_[engine_limits::kReaderBufferBytes];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string pending_;    // the line read so far
  bool skipping_ = false;  // dropping the rest of an over-long line
  bool ended_ = false;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace velmor
