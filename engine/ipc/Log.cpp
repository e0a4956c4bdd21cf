#include "Log.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "JsonText.h"
#include "os/FileIo.h"
#include "os/UserPaths.h"

namespace IPC {
namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

const char* fileNameFor(LogChannel channel) {
  return channel == LogChannel::scanner ? "scanner.jsonl" : "engine.jsonl";
}

long processUtcOffset() {
  static const long offset = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
  }();
  return offset;
}

}  // namespace

std::string logFilePath(LogChannel channel) {
  const char* dir = std::getenv("VELMOR_LOG_DIR");
  if (dir != nullptr && dir[0] != '\0') return VELMOR::OS::joinPath(dir, fileNameFor(channel));
  const std::string temp = VELMOR::OS::userTempDirectory();
  if (temp.empty()) return {};
  return VELMOR::OS::joinPath(VELMOR::OS::joinPath(VELMOR::OS::joinPath(temp, "velmor"), "logs"), fileNameFor(channel));
}

std::string formatLogTimestamp(const std::tm& local, int milliseconds, long utcOffsetSeconds) {
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const long absOffset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
  char tail[32];
  std::snprintf(tail, sizeof tail, ".%03d%c%02ld:%02ld", milliseconds, utcOffsetSeconds < 0 ? '-' : '+',
                absOffset / 3600, (absOffset % 3600) / 60);
  return std::string(date) + tail;
}

std::string logTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  // The calendar part changes once a second; each thread keeps the last one it
  // formatted, so most records cost neither a time-zone conversion nor a format.
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedText;
  if (seconds != cachedSecond) {
    std::tm local{};
    localtime_r(&seconds, &local);
    cachedText = formatLogTimestamp(local, 0, processUtcOffset());
    cachedSecond = seconds;
  }
  // The milliseconds sit at a fixed place: ".mmm" right after the seconds.
  std::string text = cachedText;
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos && dot + 3 < text.size()) {
    text[dot + 1] = static_cast<char>('0' + millis / 100);
    text[dot + 2] = static_cast<char>('0' + millis / 10 % 10);
    text[dot + 3] = static_cast<char>('0' + millis % 10);
  }
  return text;
}

std::string escapeLogText(std::string_view text) { return escapeJson(text); }

std::uint64_t currentThreadId() {
  // One system call per thread, not one per record.
  thread_local const std::uint64_t id = static_cast<std::uint64_t>(::gettid());
  return id;
}

namespace {
std::mutex& debugSinkMutex() {
  static std::mutex m;
  return m;
}
DebugOutputSink& debugSink() {
  static DebugOutputSink sink;
  return sink;
}
}  // namespace

void outputDebugString(const char* text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(debugSinkMutex());
  if (debugSink()) debugSink()(text);
}

void setDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(debugSinkMutex());
  debugSink() = std::move(sink);
}

// The descriptor of a channel's file, opened on first use. The lock only guards
// the open: every record is then one write() on an O_APPEND descriptor, which
// keeps lines whole against other threads and other processes without making
// writers wait for each other.
static int channelFd(LogChannel channel) {
  static std::array<std::atomic<int>, 2> fds{-1, -1};
  std::atomic<int>& slot = fds[channel == LogChannel::scanner ? 1 : 0];
  int fd = slot.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  std::lock_guard<std::mutex> lock(logMutex());
  fd = slot.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const std::string path = logFilePath(channel);
  if (path.empty()) return -1;
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) VELMOR::OS::makeDirectories(path.substr(0, slash));
  // The records name files and devices of the user: private, like every file we keep.
  fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // A file left readable to others by an older build is tightened when it is ours.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  slot.store(fd, std::memory_order_release);
  return fd;
}

int logFileDescriptor(LogChannel channel) {
  try {
    return channelFd(channel);
  } catch (...) {
    return -1;
  }
}

namespace {
// A system call per record is most of what a record costs.
struct HeldLines {
  bool holding = false;
  LogChannel channel = LogChannel::engine;
  std::string text;
};
HeldLines& heldLines() {
  thread_local HeldLines held;
  return held;
}

void writeHeld(HeldLines& held) {
  if (held.text.empty()) return;
  const int fd = channelFd(held.channel);
  if (fd >= 0) VELMOR::OS::writeAll(fd, held.text);
  held.text.clear();
}
}  // namespace

void holdLogLines() { heldLines().holding = true; }

void writeHeldLogLines() {
  HeldLines& held = heldLines();
  held.holding = false;
  try {
    writeHeld(held);
  } catch (...) {
    held.text.clear();
  }
}

void writeLogLine(LogChannel channel, std::string_view level, std::string_view event, std::string_view command,
                  std::string_view payload) {
  HeldLines& held = heldLines();
  const std::size_t heldSize = held.text.size();
  try {
    const int fd = channelFd(channel);
    if (fd < 0) return;
    // Held records of another channel go first, so each file keeps this thread's order.
    if (!held.text.empty() && held.channel != channel) writeHeld(held);
    std::string local;
    std::string& line = held.holding ? held.text : local;
    held.channel = channel;
    line.reserve(line.size() + payload.size() + event.size() + command.size() + 96);
    line += "{\"ts\":\"";
    line += escapeLogText(logTimestamp());
    line += "\",\"thread\":";
    line += std::to_string(currentThreadId());
    line += ",\"level\":\"";
    line += escapeLogText(level);
    line += "\",\"event\":\"";
    line += escapeLogText(event);
    line += "\"";
    if (!command.empty()) {
      line += ",\"command\":\"";
      line += escapeLogText(command);
      line += "\"";
    }
    line += ",\"payload\":";
    if (payload.empty()) {
      line += "{}";
    } else {
      line += payload;
    }
    line += "}\n";
    if (!held.holding) VELMOR::OS::writeAll(fd, line);
  } catch (...) {
    // No half record stays behind among the held ones.
    if (held.holding && held.text.size() > heldSize) held.text.resize(heldSize);
  }
}

}  // namespace IPC
