#include "logs/DesktopLog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <unistd.h>

#include "jsontext/JsonWrite.h"
#include "os/FileIo.h"
#include "os/UserPaths.h"

namespace velmor {
namespace {

std::mutex& dir_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& dir_slot() {
  static std::optional<std::string> slot;
  return slot;
}

// One open, one write, one close per line: appends from several threads and
// processes never interleave within a line.
void append_line(const std::string& file, const std::string& line) {
  const std::string folder = log_dir();
  if (folder.empty()) return;
  VELMOR::OS::makeDirectories(folder);
  const std::string path = VELMOR::OS::joinPath(folder, file);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  VELMOR::OS::writeAll(fd, line);
  ::close(fd);
}

// The IPC log gets several lines per engine request, so its descriptor stays
// open between lines (still one O_APPEND write per line). It is opened again when
// the log folder changed or the file was removed underneath.
void append_ipc_line(const std::string& line) {
  static std::mutex lock;
  static std::string open_path;
  static int fd = -1;
  const std::string folder = log_dir();
  if (folder.empty()) return;
  const std::string path = VELMOR::OS::joinPath(folder, "desktop_IPC.jsonl");
  std::lock_guard<std::mutex> hold(lock);
  struct stat st {};
  if (fd >= 0 && (path != open_path || ::fstat(fd, &st) != 0 || st.st_nlink == 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    VELMOR::OS::makeDirectories(folder);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    open_path = path;
  }
  VELMOR::OS::writeAll(fd, line);
}

bool never_logged(std::string_view command) {
  return command == "channel.set_pan" || command == "channel.set_gain" || command == "metronome.configure" ||
         command == "engine.master_gain.set";
}

}  // namespace

std::string default_app_log_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = VELMOR::OS::joinPath(home, ".local/share");
  }
  return VELMOR::OS::joinPath(VELMOR::OS::joinPath(base, "com.velmor.app"), "logs");
}

std::string fallback_log_dir() {
  const std::string temp = VELMOR::OS::userTempDirectory();
  if (temp.empty()) return {};
  return VELMOR::OS::joinPath(VELMOR::OS::joinPath(temp, "velmor"), "logs");
}

void init_log_dir(const std::optional<std::string>& preferred) {
  std::lock_guard<std::mutex> lock(dir_mutex());
  if (dir_slot()) return;
  std::string folder = preferred && !preferred->empty() ? *preferred : fallback_log_dir();
  VELMOR::OS::makeDirectories(folder);
  dir_slot() = std::move(folder);
}

std::string log_dir() {
  {
    std::lock_guard<std::mutex> lock(dir_mutex());
    if (dir_slot()) return *dir_slot();
  }
  return fallback_log_dir();
}

std::string json_escape(std::string_view text) { return VELMOR::JSONTEXT::escapeJson(text); }

std::string format_log_timestamp(const std::tm& local, int milliseconds, long utc_offset_seconds) {
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char tail[48];
  if (utc_offset_seconds == 0) {
    std::snprintf(tail, sizeof tail, ".%03dZ", milliseconds);
  } else {
    const long a = utc_offset_seconds < 0 ? -utc_offset_seconds : utc_offset_seconds;
    std::snprintf(tail, sizeof tail, ".%03d%c%02ld:%02ld", milliseconds, utc_offset_seconds < 0 ? '-' : '+', a / 3600,
                  (a % 3600) / 60);
  }
  return std::string(date) + tail;
}

std::string log_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return format_log_timestamp(local, static_cast<int>(ms % 1000), local.tm_gmtoff);
}

std::string current_thread_identity() {
  static std::atomic<unsigned long> next{1};
  thread_local const unsigned long id = next.fetch_add(1);
  return "ThreadId(" + std::to_string(id) + ")";
}

void append_init_log(std::string_view text) {
  // Free text, but one record per line: control characters other than the tab
  // are written as \u00xx so that no text can start a line of its own.
  std::string line = "[" + log_timestamp() + "] ";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      line += buf;
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  append_line("init.log", line);
}

void log_ipc_event(std::string_view level, std::string_view event, std::string_view command,
                   const nlohmann::json& payload) {
  if (never_logged(command)) return;
  std::string payload_text;
  try {
    payload_text = payload.dump();
  } catch (...) {
    payload_text = "{}";
  }
  std::string line = "{\"ts\":\"" + json_escape(log_timestamp()) + "\",\"thread\":\"" +
                     json_escape(current_thread_identity()) + "\",\"level\":\"" + json_escape(level) +
                     "\",\"event\":\"" + json_escape(event) + "\",\"command\":\"" + json_escape(command) +
                     "\",\"payload\":" + payload_text + "}\n";
  append_ipc_line(line);
}

}  // namespace velmor
