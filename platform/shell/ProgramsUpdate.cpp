#include "ProgramsUpdate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProgramsPackage.h"

extern char** environ;

namespace VELMOR::SHELL {

namespace {

constexpr int kReportFd = 3;  // the new velmor's descriptor for its "up" word
constexpr char kUpWord[] = "up\n";

int reportFd = -1;
bool reported = false;
std::optional<ProgramsUpdate> staged;
bool finishRequested = false;

// Descriptors above 2 that the ended application left open (its web engine's sockets, the
// debugging port among them) are closed, so that the new velmor can take them up.
void closeStrayDescriptors() {
  std::vector<int> open;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
      open.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
  }
  for (int fd : open) ::close(fd);
}

// The process's environment without the report entry, plus `extra` when given.
std::vector<std::string> environmentWith(const std::string& extra) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kUpdateReportFdVar) + "=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  if (!extra.empty()) env.push_back(extra);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> velmorArgv(const ProgramsUpdate& update) {
  std::vector<std::string> argv{update.programs + "/velmor"};
  argv.insert(argv.end(), update.args.begin(), update.args.end());
  return argv;
}

std::string statusText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Starts the new velmor and waits for its word. Nothing when it came up, else why not.
std::optional<std::string> startNew(const ProgramsUpdate& update, std::chrono::milliseconds upWithin) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // The write end goes to the child as descriptor 3; dup2 onto itself would keep close-on-exec.
  if (fds[1] == kReportFd || fds[0] == kReportFd) {
    const int moved = ::fcntl(kReportFd, F_DUPFD_CLOEXEC, 10);
    ::close(kReportFd);
    (fds[1] == kReportFd ? fds[1] : fds[0]) = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
  std::vector<std::string> argv = velmorArgv(update);
  std::vector<std::string> env = environmentWith(std::string(kUpdateReportFdVar) + "=" + std::to_string(kReportFd));
  auto argp = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return "velmor " + update.version + " could not be started: " + std::strerror(rc);
  }
  const auto until = std::chrono::steady_clock::now() + upWithin;
  std::string heard;
  std::optional<std::string> why;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      why = "velmor " + update.version + " did not come up within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(upWithin).count()) + " s";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[16];
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      heard.append(buf, static_cast<std::size_t>(got));
      if (heard.find('\n') != std::string::npos) break;
      continue;
    }
    // Its end of the pipe closed without the word: it ended (or closed it) before coming up.
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
      why = "velmor " + update.version + " ended before its window came up (" + statusText(status) + ")";
    else
      why = "velmor " + update.version + " closed its report without coming up";
    pid = -1;
    break;
  }
  ::close(fds[0]);
  if (!why && heard != kUpWord) why = "velmor " + update.version + " sent an unknown report";
  if (why && pid > 0) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  return why;
}

void writeOutcome(const ProgramsUpdate& update, const std::string& reason) {
  if (update.outcomeFile.empty()) return;
  const std::string text = nlohmann::json{{"version", update.version}, {"reason", reason}}.dump() + "\n";
  const std::string temp = update.outcomeFile + ".part";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || ::rename(temp.c_str(), update.outcomeFile.c_str()) != 0) ::unlink(temp.c_str());
}

void removeFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

[[noreturn]] void startOld(const ProgramsUpdate& update) {
  std::vector<std::string> argv = velmorArgv(update);
  std::vector<std::string> env = environmentWith({});
  auto argp = pointers(argv);
  auto envp = pointers(env);
  ::execve(argv[0].c_str(), argp.data(), envp.data());
  std::fprintf(stderr, "velmor: cannot start %s again: %s\n", argv[0].c_str(), std::strerror(errno));
  std::_Exit(127);
}

}  // namespace

std::optional<ProgramsUpdate> parseFinishUpdate(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[1], kFinishUpdateOption) != 0) return std::nullopt;
  ProgramsUpdate update{argv[2], argv[3], argv[4], argv[5], {}};
  int at = 6;
  if (at < argc && std::strcmp(argv[at], "--") == 0) ++at;
  for (; at < argc; ++at) update.args.emplace_back(argv[at]);
  return update;
}

std::vector<std::string> finishUpdateArguments(const ProgramsUpdate& update) {
  std::vector<std::string> args{kFinishUpdateOption, update.programs,    update.staged,
                                update.version,      update.outcomeFile, "--"};
  args.insert(args.end(), update.args.begin(), update.args.end());
  return args;
}

void finishUpdate(const ProgramsUpdate& update, std::chrono::milliseconds upWithin) {
  closeStrayDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  if (auto error = exchangeFolders(update.staged, update.programs)) {
    // Nothing was exchanged: the old folder is still in place.
    removeFolder(update.staged);
    writeOutcome(update, "the new programs could not be put in place: " + *error);
    startOld(update);
  }
  auto why = startNew(update, upWithin);
  if (!why) {
    // The old folder is now at the staged name, and nothing runs from it any more.
    removeFolder(update.staged);
    ::unlink(update.outcomeFile.c_str());
    std::_Exit(0);
  }
  std::fprintf(stderr, "velmor: the update to %s is rolled back: %s\n", update.version.c_str(), why->c_str());
  if (auto error = exchangeFolders(update.staged, update.programs)) {
    // The new folder stays: there is nothing else to start.
    writeOutcome(update, *why + "; the old programs could not be put back: " + *error);
    startOld(update);
  }
  removeFolder(update.staged);
  writeOutcome(update, *why);
  startOld(update);
}

std::string execFinishUpdate(const ProgramsUpdate& update) {
  std::vector<std::string> argv{update.programs + "/velmor"};
  const auto args = finishUpdateArguments(update);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environmentWith({});
  auto argp = pointers(argv);
  auto envp = pointers(env);
  ::execve(argv[0].c_str(), argp.data(), envp.data());
  return std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
}

void takeUpdateReport() {
  const char* value = std::getenv(kUpdateReportFdVar);
  if (!value) return;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  ::unsetenv(kUpdateReportFdVar);
  if (end == value || *end != '\0' || fd <= 2 || fd > 1024) return;
  if (::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return;
  reportFd = static_cast<int>(fd);
}

void reportUpdateUp() {
  if (reportFd < 0 || reported) return;
  reported = true;
  // A finisher that is gone must not end this velmor by SIGPIPE: the signal is held back for
  // the write and any one it raised taken.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  if (::write(reportFd, kUpWord, sizeof kUpWord - 1) < 0 && errno == EPIPE) {
    const timespec now{0, 0};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(reportFd);
  reportFd = -1;
}

void stageUpdate(ProgramsUpdate update) { staged = std::move(update); }
void dropStagedUpdate() {
  if (staged) removeFolder(staged->staged);
  staged.reset();
  finishRequested = false;
}
const std::optional<ProgramsUpdate>& stagedUpdate() { return staged; }
void requestFinishOnExit() { finishRequested = staged.has_value(); }
bool finishOnExitRequested() { return finishRequested; }

}  // namespace VELMOR::SHELL
