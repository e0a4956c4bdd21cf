/*
 * Reads processes out of /proc and ends one that still matches an expected owner and executable.
 * listProcesses walks the numeric folders and fills an entry for each through readProcess.
 * terminateIfStill opens a pidfd first, then uses the same readProcess to compare owner and
 * executable before it signals anything, and waits on that pidfd for the end. The calls share no
 * state, and an entry is a snapshot that may be stale by the time it is used.
 */
#include "ProcessList.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace VELMOR::OS {
namespace {

std::string readLink(const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  // readlink adds no terminating NUL, so the length has to come from its return value.
  if (n <= 0) return {};
  std::string target(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix once the running file has been unlinked, for example by an update.
  // "/opt/a (deleted)" is cut from 16 characters to the 6 of "/opt/a", so it still compares equal
  // to a plain path.
  if (target.size() > kDeleted.size() &&
      target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    target.resize(target.size() - kDeleted.size());
  }
  return target;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

// A pidfd turns readable when its process ends, so poll serves as a timed wait: 0 means that
// `wait` ran out first.
bool exited(int pidfd, std::chrono::milliseconds wait) {
  pollfd pfd{pidfd, POLLIN, 0};
  return ::poll(&pfd, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

bool readProcess(pid_t pid, ProcessEntry& entry) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  entry = ProcessEntry{};
  entry.pid = pid;
  entry.uid = st.st_uid;
  std::ifstream statFile(dir + "/stat");
  std::string line;
  if (!std::getline(statFile, line)) return false;
  // pid (comm) state ppid pgrp ... : comm may hold blanks and parentheses.
  const auto open = line.find('(');
  // The last parenthesis ends comm: "42 (a) b) S 1 42" gives the name "a) b", and parsing goes on
  // at "S".
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long ppid = 0;
  long pgrp = 0;
  rest >> state >> ppid >> pgrp;
  if (!state.empty()) entry.state = state[0];
  entry.processGroup = static_cast<pid_t>(pgrp);
  entry.executable = readLink(dir + "/exe");
  entry.name = entry.executable.empty() ? comm : baseName(entry.executable);
  return true;
}

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = ::readdir(proc)) {
    if (!std::all_of(e->d_name, e->d_name + std::char_traits<char>::length(e->d_name),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    ProcessEntry entry;
    // A process may end between readdir and this read; it is then left out.
    if (readProcess(static_cast<pid_t>(std::stol(e->d_name)), entry)) out.push_back(std::move(entry));
  }
  ::closedir(proc);
  return out;
}

KillOutcome terminateIfStill(pid_t pid, uid_t expectedUid, const std::vector<std::string>& allowedExecutables,
                             std::chrono::milliseconds grace) {
  const int fd = pidfdOpen(pid);
  if (fd < 0) return errno == ESRCH ? KillOutcome::Gone : KillOutcome::Failed;
  // With the pidfd held the id cannot be reused: what is checked now is what gets the signal.
  ProcessEntry entry;
  if (!readProcess(pid, entry)) {
    ::close(fd);
    return KillOutcome::Gone;
  }
  const bool ours = entry.uid == expectedUid && std::find(allowedExecutables.begin(), allowedExecutables.end(),
                                                          entry.executable) != allowedExecutables.end();
  if (!ours) {
    ::close(fd);
    return KillOutcome::Refused;
  }
  // A group's id is its leader's pid, so only a leader may be signalled through the negative pid.
  const bool leadsGroup = entry.processGroup == pid;
  if (leadsGroup) {
    ::kill(-pid, SIGTERM);
  } else {
    pidfdSignal(fd, SIGTERM);
  }
  if (!exited(fd, grace)) {
    if (leadsGroup) ::kill(-pid, SIGKILL);
    pidfdSignal(fd, SIGKILL);
    if (!exited(fd, std::chrono::milliseconds(2000))) {
      ::close(fd);
      return KillOutcome::Failed;
    }
  }
  ::close(fd);
  return KillOutcome::Killed;
}

}  // namespace VELMOR::OS
