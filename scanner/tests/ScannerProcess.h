#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "os/ChildProcess.h"

namespace VELMOR::TEST {

// The real velmor_scanner as a child process with its own log folder. Every
// line it writes on standard output is kept and must parse as JSON.
class ScannerProcess {
 public:
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  explicit ScannerProcess(Env env = {});
  ~ScannerProcess();

  bool send(const std::string& line) { return child_.writeAll(line + "\n"); }
  // The next output line; empty at end of output or after the time-out.
  std::optional<std::string> readLine(int timeoutMs = 60000);
  // Reads until a line matches; false when the output ended or timed out first.
  bool readUntil(const std::function<bool(const nlohmann::json&)>& match, int timeoutMs = 60000);
  // Reads until the scan's end event (finished, cancelled or failed).
  bool readUntilEnd(int timeoutMs = 60000);
  // A scan.begin's response is written after its handler returns, so it may follow the scan's
  // end line: reads until both have come.
  bool readUntilEndAndResponse(int timeoutMs = 60000);
  void closeInput() { child_.closeStdin(); }
  std::optional<int> wait(int timeoutMs = 60000) { return child_.wait(std::chrono::milliseconds(timeoutMs)); }
  std::string stdErr() { return child_.readAllStdErr(); }

  const std::vector<std::string>& lines() const { return lines_; }
  // Lines that did not parse as one JSON object.
  const std::vector<std::string>& badLines() const { return badLines_; }
  // Event lines by name, without the scan.log mirrors.
  std::vector<std::string> events(const std::string& name) const;
  std::vector<std::string> responses() const;
  // The inner records of the scan.log events, in order, keys as written.
  std::vector<nlohmann::ordered_json> mirroredRecords() const;
  std::vector<nlohmann::ordered_json> logRecords() const;

 private:
  TempDir logs_;
  TempDir cache_;
  OS::ChildProcess child_;
  std::vector<std::string> lines_;
  std::vector<std::string> badLines_;
};

std::string scannerPath();
std::string testBundle(const std::string& name);
// The plug-ins their makers' toolkits built (../shared/testdata/plugins), or
// empty when that folder is absent.
std::string realPluginFolder();
std::string requestLine(const std::string& id, const std::string& cmd, const std::string& cls,
                        const std::string& payload);
// A scan.begin payload over the given folders without the default ones.
std::string foldersPayload(const std::vector<std::string>& folders);
bool isEndEvent(const nlohmann::json& line);

}  // namespace VELMOR::TEST
