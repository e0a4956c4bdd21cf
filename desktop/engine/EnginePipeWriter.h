#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velmor {

// The write end of the engine's standard input. Writes are bounded by a deadline,
// so an engine that stops reading cannot hold the caller once the pipe is full.
// Owns the descriptor.
class EnginePipeWriter {
 public:
  enum class Status { Written, Failed, TimedOut };

  explicit EnginePipeWriter(int fd);
  ~EnginePipeWriter();
  EnginePipeWriter(const EnginePipeWriter&) = delete;
  EnginePipeWriter& operator=(const EnginePipeWriter&) = delete;

  // Writes every byte, going on after interruptions and partial writes. On failure
  // `error` holds the system's text ("failed to write whole buffer" when a write
  // accepted no bytes).
  Status writeAll(std::string_view bytes, std::chrono::steady_clock::time_point deadline, std::string* error);

 private:
  int fd_;
};

}  // namespace velmor
