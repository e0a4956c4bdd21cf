/*
 * Runs one child program per object and talks to it over pipes. A successful start leaves our pipe
 * ends in the descriptor members; output then passes through a buffer from which lines are cut.
 * Whichever of poll and wait first sees the child ended reaps it and stores its exit code, and
 * later calls answer from that stored code. This matters because a reaped process id may be given
 * to another process, so it must be neither waited for nor signalled again.
 */
#include "ChildProcess.h"

#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VELMOR::OS {
namespace {

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated file that
// was given the same number.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// An exit with 3 gives 3; an end by signal 9 gives 137 and sets `signal`. A program that itself
// exits with 137 leaves `signal` empty, which tells the two apart.
int decodeStatus(int status, std::optional<int>& signal) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    signal = WTERMSIG(status);
    return 128 + WTERMSIG(status);
  }
  return -1;
}

std::vector<std::string> buildEnvironment(const ChildProcess::Options& options) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    // Without an equals sign, `eq` is npos and the whole entry is taken as the name.
    const std::string name = entry.substr(0, eq);
    bool overridden = false;
    for (const auto& [key, value] : options.env) {
      if (key == name) overridden = true;
    }
    if (!overridden) env.push_back(std::move(entry));
  }
  // A name given twice takes its last value: a child's environment holds each
  // name once, or getenv would find the first and the override would be lost.
  for (std::size_t i = 0; i < options.env.size(); ++i) {
    const auto& [key, value] = options.env[i];
    bool later = false;
    for (std::size_t j = i + 1; j < options.env.size(); ++j) later = later || options.env[j].first == key;
    // An empty optional adds nothing, and the inherited entry was dropped above, so the variable
    // is gone from the child's environment.
    if (value && !later) env.push_back(key + "=" + *value);
  }
  return env;
}

}  // namespace

ChildProcess::~ChildProcess() {
  // Closing standard input first gives a child that reads to the end of its input the chance to
  // finish before it is signalled.
  closeFd(stdinFd_);
  if (pid_ > 0 && !exitCode_) terminate(std::chrono::milliseconds(200));
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
}

bool ChildProcess::start(const Options& options, std::string* error) {
  // A child that ends early must make our writes fail with EPIPE, not end us.
  static std::once_flag ignorePipeSignal;
  std::call_once(ignorePipeSignal, [] { ::signal(SIGPIPE, SIG_IGN); });
  // `pid_` is kept after the child ends, so an object starts one child successfully at most.
  if (pid_ > 0 || options.argv.empty()) {
    if (error) *error = "child already started or no program given";
    return false;
  }
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  auto fail = [&](const char* what) {
    // The message is built before the descriptors are closed, since close may change errno.
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    for (int* p : {inPipe, outPipe, errPipe}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
    return false;
  };
  // Close-on-exec keeps these ends out of other programs this process starts. A stray copy of a
  // write end would keep its reader from ever seeing the end of the data.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) return fail("pipe");
  if (options.stdErr == StdErr::Pipe && ::pipe2(errPipe, O_CLOEXEC) != 0) return fail("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps 0, 1 and 2
  // while the original pipe ends close. With StdErr::Inherit no action is added and the child
  // shares our standard error.
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (options.stdErr == StdErr::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  } else if (options.stdErr == StdErr::Discard) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the child would inherit our
  // ignoring of SIGPIPE.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's own pid; terminate and kill rely on this
  // when they signal `-pid_`.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // `envp` points into these strings, so they must stay alive and unchanged until posix_spawn
  // returns.
  std::vector<std::string> envStrings = buildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t child = -1;
  const int rc = ::posix_spawn(&child, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error code instead of setting errno, which `fail` reads.
    errno = rc;
    return fail("posix_spawn");
  }
  pid_ = child;
  // The child's ends must be closed here: holding the write end of its output would keep us from
  // seeing end of file, and holding the read end of its input would keep our writes from failing
  // once it is gone.
  closeFd(inPipe[0]);
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  stdinFd_ = inPipe[1];
  stdoutFd_ = outPipe[0];
  stderrFd_ = errPipe[0];
  buffer_.clear();
  eof_ = false;
  exitCode_.reset();
  exitSignal_.reset();
  return true;
}

bool ChildProcess::running() {
  if (pid_ <= 0 || exitCode_) return false;
  // A zero time-out makes wait look once, and it reaps the child if it has ended.
  return !wait(std::chrono::milliseconds(0)).has_value();
}

ChildProcess::State ChildProcess::poll(int* exitCode, std::string* error) {
  if (exitCode_) {
    if (exitCode) *exitCode = *exitCode_;
    return State::Exited;
  }
  if (pid_ <= 0) {
    if (error) *error = "no child process";
    return State::Unknown;
  }
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return State::Running;
    if (r == pid_) {
      exitCode_ = decodeStatus(status, exitSignal_);
      if (exitCode) *exitCode = *exitCode_;
      return State::Exited;
    }
    if (r < 0 && errno == EINTR) continue;
    // Unlike wait, this stores no exit code on an error, so a later call asks the system again.
    if (error) *error = std::strerror(errno);
    return State::Unknown;
  }
}

int ChildProcess::takeStdin() {
  const int fd = stdinFd_;
  stdinFd_ = -1;
  return fd;
}

// Bytes already read into `buffer_` stay here and do not come through the descriptor handed over.
int ChildProcess::takeStdout() {
  const int fd = stdoutFd_;
  stdoutFd_ = -1;
  return fd;
}

int ChildProcess::takeStderr() {
  const int fd = stderrFd_;
  stderrFd_ = -1;
  return fd;
}

bool ChildProcess::writeAll(std::string_view bytes) { return stdinFd_ >= 0 && OS::writeAll(stdinFd_, bytes); }

void ChildProcess::closeStdin() { closeFd(stdinFd_); }

void ChildProcess::closeStdout() {
  closeFd(stdoutFd_);
  // With the end marked, readLine still gives out what is buffered and then returns empty.
  eof_ = true;
}

// Does one read and appends it to `buffer_`. False covers time-out, error and end of output;
// `eof_` tells the caller whether more can follow.
bool ChildProcess::fillBuffer(std::chrono::milliseconds timeout) {
  if (eof_ || stdoutFd_ < 0) return false;
  pollfd pfd{stdoutFd_, POLLIN, 0};
  const int waitMs = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
  int rc;
  do {
    rc = ::poll(&pfd, 1, waitMs);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return false;
  char chunk[65536];
  ssize_t n;
  do {
    n = ::read(stdoutFd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // A last line without a line feed is still returned: "a\r\nb" gives "a" and then, at the end
    // of output, "b".
    if (eof_) {
      if (buffer_.empty()) return std::nullopt;
      std::string rest;
      rest.swap(buffer_);
      return rest;
    }
    auto left = std::chrono::milliseconds(-1);
    if (timeout.count() >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) return std::nullopt;
    }
    // Only a failure without end of output gives up here; at the end, the loop goes round once
    // more to return what remains in the buffer.
    if (!fillBuffer(left) && !eof_) return std::nullopt;
  }
}

std::string ChildProcess::readAllStdErr(std::chrono::milliseconds timeout) {
  std::string out;
  if (stderrFd_ < 0) return out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The deadline covers the whole reading, not each read; when it passes, what has arrived so
    // far is returned. A negative time-out does not mean forever here: it returns at once with
    // nothing.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd pfd{stderrFd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(stderrFd_, chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (exitCode_) return exitCode_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // waitpid has no time-out of its own, so the child is checked without blocking and the loop
    // sleeps 2 ms between looks.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exitCode_ = decodeStatus(status, exitSignal_);
      return exitCode_;
    }
    if (r < 0 && errno != EINTR) {
      // The child can no longer be waited for, for instance because it was reaped elsewhere;
      // storing -1 makes later calls return at once.
      exitCode_ = -1;
      return exitCode_;
    }
    // Checked after waitpid, so even a zero time-out gets one look at the child.
    if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(2000);
  }
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  if (exitCode_) return *exitCode_;
  ::kill(-pid_, SIGTERM);
  if (auto code = wait(grace)) return *code;
  ::kill(-pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait has no limit.
  return wait().value_or(-1);
}

std::optional<int> ChildProcess::kill(std::chrono::milliseconds reap) {
  if (pid_ <= 0) return std::nullopt;
  if (exitCode_) return exitCode_;
  // An ended child that nobody reaped yet is a zombie: the signal changes nothing
  // and its own exit code is what wait() then reports.
  ::kill(-pid_, SIGKILL);
  // When the time runs out no code is stored, and a later wait or poll can still reap the child.
  return wait(reap);
}

}  // namespace VELMOR::OS
