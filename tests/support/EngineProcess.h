#pragma once

#include <string>
#include <vector>

#include "TempDir.h"
#include "os/ChildProcess.h"

namespace VELMOR::TEST {

// The real velmor_engine binary as a child process, logging into its own folder
// unless the caller's environment names one in VELMOR_LOG_DIR, and keeping its shared memory under a private root
// (shmRoot()) unless the caller's environment names one in VELMOR_SHM_DIR.
class EngineProcess {
 public:
  explicit EngineProcess(std::vector<std::string> args = {"--json"},
                         std::vector<std::pair<std::string, std::optional<std::string>>> env = {});
  ~EngineProcess();

  // Writes one line (a line feed is added) and returns the next output line. The waits'
  // defaults only guard against a hang: a loaded machine can take seconds for one reply.
  std::string request(const std::string& line);
  bool send(const std::string& bytes) { return child_.writeAll(bytes); }
  std::optional<std::string> readLine(int timeoutMs = 60000);
  void closeInput() { child_.closeStdin(); }
  // The desktop going away without a word: the engine's replies find no reader.
  void closeOutput() { child_.closeStdout(); }
  pid_t pid() const { return child_.pid(); }
  std::optional<int> wait(int timeoutMs = 60000);
  std::string stdErr() { return child_.readAllStdErr(); }

  const std::string& logDir() const { return logDir_; }
  const std::string& shmRoot() const { return shmRoot_; }
  std::string engineLog() const { return readFile(logDir_ + "/engine.jsonl"); }

 private:
  TempDir logs_;
  std::string logDir_;
  std::string shmRoot_;
  OS::ChildProcess child_;
};

std::string enginePath();

}  // namespace VELMOR::TEST
