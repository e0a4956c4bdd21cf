#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace VELMOR::OS {

// One process as /proc shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t processGroup = 0;
  uid_t uid = 0;
  char state = '?';        // as in /proc/<pid>/stat: R, S, D, T, Z (zombie), X (dead), ...
  std::string name;        // the executable's file name (from the exe link, else comm)
  std::string executable;  // the exe link's target; " (deleted)" removed; empty when unreadable
};

// A zombie or a dead process: it has ended and only waits to be reaped.
inline bool hasEnded(const ProcessEntry& entry) { return entry.state == 'Z' || entry.state == 'X'; }

// Every process whose /proc entry can be read.
std::vector<ProcessEntry> listProcesses();
bool readProcess(pid_t pid, ProcessEntry& entry);

enum class KillOutcome { Killed, Gone, Refused, Failed };

// Ends a process only while it still is what the caller checked: the process is
// pinned with a pidfd, then its owner must be `expectedUid` and its executable
// one of `allowedExecutables` at the moment of signalling. SIGTERM first (to its
// process group when it leads one), SIGKILL after `grace`.
KillOutcome terminateIfStill(pid_t pid, uid_t expectedUid, const std::vector<std::string>& allowedExecutables,
                             std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

}  // namespace VELMOR::OS
