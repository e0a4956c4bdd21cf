#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "os/ChildProcess.h"

// One velmor_scanner process as a scan job drives it: where the program is, its
// start, the request lines to its standard input and the end of its process group.
namespace velmor::scan {

// The first existing scanner beside the program (`program` empty: this process's
// own), each candidate logged to init.log; none, logged, when there is none.
std::optional<std::filesystem::path> scanner_executable(const std::string& program = {});

// Starts the scanner without arguments, its three standard streams on pipes, in
// a process group of its own, with the children's variables set. Logged either way.
std::unique_ptr<VELMOR::OS::ChildProcess> spawn_scanner(const std::filesystem::path& path, const std::string& program,
                                                        std::string* error);

// The write end of the scanner's standard input, owned by the job; absent once closed.
class ScannerInput {
 public:
  explicit ScannerInput(int fd) : fd_(fd) {}
  ~ScannerInput() { close(); }
  ScannerInput(const ScannerInput&) = delete;
  ScannerInput& operator=(const ScannerInput&) = delete;

  bool open() const { return fd_ >= 0; }
  void close();
  // The request as one compact line with sorted keys; empty on success, else the
  // text of the failure. Nothing is retried but an interrupted write.
  std::optional<std::string> write_request(const nlohmann::json& request);

 private:
  int fd_;
};

nlohmann::json scan_begin_request(std::uint64_t job_id, const std::vector<std::string>& directories,
                                  bool include_default);
nlohmann::json scan_cancel_request(std::uint64_t job_id);
std::string scan_begin_request_id(std::uint64_t job_id);

// The string member `key` of an object, unchanged; empty for anything else.
std::string json_str_field(const nlohmann::json& value, const char* key);

// Ends the scanner's process group: SIGTERM, or SIGKILL when `force` is set.
// A group that is gone already is no failure; nothing is reported.
void kill_scanner_group(pid_t pid, bool force);

// "exit code: <n>" for a scanner that exited, "signal: <n> (<NAME>)" for one a
// signal ended.
std::string exit_status_text(int exit_code, std::optional<int> signal);

}  // namespace velmor::scan
