#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace VELMOR::OS {

// A child program started directly (posix_spawn, never through a shell) with its
// standard input and output on pipes. The child leads a process group of its
// own, so a kill reaches everything it started. Starting a child makes this
// process ignore SIGPIPE, so that writing to a child that ended fails instead.
class ChildProcess {
 public:
  enum class StdErr { Discard, Inherit, Pipe };

  struct Options {
    std::vector<std::string> argv;  // argv[0] is the executable path
    // Variables set (or, with an empty optional, removed) on top of our environment;
    // of a name given more than once, the last entry counts.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    StdErr stdErr = StdErr::Discard;
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; false (with `error` set) when it cannot be started.
  bool start(const Options& options, std::string* error = nullptr);

  pid_t pid() const { return pid_; }
  bool running();

  // A look at the child without waiting: still running, ended (with its exit
  // code as wait() gives it), or the system could not tell (`error` says why).
  enum class State { Running, Exited, Unknown };
  State poll(int* exitCode, std::string* error);

  // Hands the pipe ends over to the caller, who closes them; -1 when not held.
  int takeStdin();
  int takeStdout();
  int takeStderr();

  // Writes all bytes to the child's standard input; false on a broken pipe.
  bool writeAll(std::string_view bytes);
  void closeStdin();
  // Stops reading the child's standard output: its next write there fails.
  void closeStdout();

  // Reads one line from the child's standard output (line feed removed, a
  // carriage return before it too). Empty optional on end of output or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
  // Everything the child wrote on standard error (StdErr::Pipe only), read to its end.
  std::string readAllStdErr(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  // Waits for the child to end; its exit code, 128 + signal for a signal, or an
  // empty optional on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
  // The signal that ended the child, once it was seen to end by one (its exit
  // code is then 128 + the signal); empty for a child that exited by itself.
  std::optional<int> exitSignal() const { return exitSignal_; }
  // SIGTERM then, after `grace`, SIGKILL to the child's process group; reaps it.
  int terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(500));
  // SIGKILL to the child's process group at once, then waits up to `reap` for the
  // child; its exit code (an ended child keeps its own), empty when it lingers.
  std::optional<int> kill(std::chrono::milliseconds reap);

 private:
  bool fillBuffer(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::string buffer_;
  bool eof_ = false;
  std::optional<int> exitCode_;
  std::optional<int> exitSignal_;
};

}  // namespace VELMOR::OS
