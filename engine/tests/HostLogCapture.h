#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

// What host log calls wrote while one of these lived: the debugger lines (through
// the debug output sink) and the engine.jsonl lines appended after its creation.
// The test program points VELMOR_LOG_DIR at a private folder before any record is
// written (HostLogEnvironment).
namespace VELMOR::TEST {

class HostLogCapture {
 public:
  HostLogCapture();
  ~HostLogCapture();
  HostLogCapture(const HostLogCapture&) = delete;
  HostLogCapture& operator=(const HostLogCapture&) = delete;

  std::vector<std::string> debuggerLines() const;
  // Raw engine.jsonl lines written since construction.
  std::vector<std::string> recordLines() const;
  // The same lines parsed; a line that is no JSON fails the calling test.
  std::vector<nlohmann::json> records() const;
  // "event | detail" of each "debug" record, in file order: compact to compare.
  std::vector<std::string> debugEvents() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::size_t startOffset_ = 0;
};

// engine.jsonl of this test program.
std::string hostLogFilePath();

}  // namespace VELMOR::TEST
