#include "scan/ScannerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "engine/SidecarPaths.h"
#include "logs/DesktopLog.h"

namespace velmor::scan {

using nlohmann::json;

std::optional<std::filesystem::path> scanner_executable(const std::string& program) {
  auto found = find_sidecar_executable(kScannerExecutable, "scanner", program);
  if (!found) append_init_log("scanner executable not found");
  return found;
}

std::unique_ptr<VELMOR::OS::ChildProcess> spawn_scanner(const std::filesystem::path& path, const std::string& program,
                                                        std::string* error) {
  VELMOR::OS::ChildProcess::Options options;
  options.argv = {path.string()};
  options.env = sidecar_env(program);
  options.stdErr = VELMOR::OS::ChildProcess::StdErr::Pipe;
  auto child = std::make_unique<VELMOR::OS::ChildProcess>();
  std::string why;
  if (!child->start(options, &why)) {
    append_init_log("scanner spawn failed: " + why);
    if (error) *error = why;
    return nullptr;
  }
  append_init_log("scanner spawned successfully pid=" + std::to_string(child->pid()));
  return child;
}

void ScannerInput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// All of `bytes`, continuing after partial writes; the errno text on failure.
std::optional<std::string> write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) return std::string("write accepted no bytes");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ScannerInput::write_request(const json& request) {
  if (fd_ < 0) return std::string("scanner stdin unavailable");
  if (auto failed = write_fully(fd_, request.dump())) return "failed to write scanner request: " + *failed;
  if (auto failed = write_fully(fd_, "\n")) return "failed to terminate scanner request: " + *failed;
  return std::nullopt;
}

std::string scan_begin_request_id(std::uint64_t job_id) { return "scan-begin-" + std::to_string(job_id); }

json scan_begin_request(std::uint64_t job_id, const std::vector<std::string>& directories, bool include_default) {
  return {{"type", "request"},
          {"id", scan_begin_request_id(job_id)},
          {"cmd", "scan.begin"},
          {"class", "heavy"},
          {"payload", {{"directories", directories}, {"includeDefault", include_default}}}};
}

json scan_cancel_request(std::uint64_t job_id) {
  return {{"type", "request"},
          {"id", "scan-cancel-" + std::to_string(job_id)},
          {"cmd", "scan.cancel"},
          {"class", "control"},
          {"payload", json::object()}};
}

std::string json_str_field(const json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void kill_scanner_group(pid_t pid, bool force) {
  if (pid <= 0) return;
  ::kill(-pid, force ? SIGKILL : SIGTERM);
}

std::string exit_status_text(int exit_code, std::optional<int> signal) {
  if (!signal) return "exit code: " + std::to_string(exit_code);
  const char* name = ::sigabbrev_np(*signal);
  std::string text = "signal: " + std::to_string(*signal);
  if (name) text += std::string(" (SIG") + name + ")";
  return text;
}

}  // namespace velmor::scan
