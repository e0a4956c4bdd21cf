#include "Log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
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

std::string escapeLogText(std::string_view text) { return escapeJson(text); }

namespace {

std::string cutNote(std::size_t length) { return "...[cut, " + std::to_string(length) + " bytes in all]"; }

// The longest head of `text` (escaped JSON string body) of at most `limit` bytes that ends
// neither inside an escape nor inside a UTF-8 sequence.
std::size_t safeHeadLength(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t step = text[i] != '\\' ? 1 : (i + 1 < text.size() && text[i + 1] == 'u' ? 6 : 2);
    if (i + step > limit) break;
    i += step;
  }
  if (i > text.size()) i = text.size();
  while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string cutLongLogValues(std::string_view payload) {
  if (payload.size() <= kLogPayloadLimit) return std::string(payload);
  std::string out;
  out.reserve(std::min(payload.size(), kLogPayloadLimit) + 256);
  std::size_t i = 0;
  while (i < payload.size()) {
    const std::size_t quote = payload.find('"', i);
    if (quote == std::string_view::npos) {
      out.append(payload.substr(i));
      break;
    }
    out.append(payload.substr(i, quote + 1 - i));
    std::size_t end = quote + 1;
    while (end < payload.size() && payload[end] != '"') end += payload[end] == '\\' ? 2 : 1;
    end = std::min(end, payload.size());
    const std::string_view body = payload.substr(quote + 1, end - quote - 1);
    if (body.size() > kLogValueLimit) {
      out.append(body.substr(0, safeHeadLength(body, kLogValueLimit)));
      out += cutNote(body.size());
    } else {
      out.append(body);
    }
    out += '"';
    i = end + 1;
    if (out.size() > kLogPayloadLimit) break;
  }
  if (out.size() <= kLogPayloadLimit && isValidJson(out)) return out;
  const std::string_view head = payload.substr(0, safeHeadLength(payload, kLogValueLimit));
  return "{\"cut\":\"" + escapeJson(head) + cutNote(payload.size()) + "\"}";
}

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

namespace {

std::array<std::atomic<int>, 2> channelFds{-1, -1};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a fatal signal's handler reads these");

int channelIndex(LogChannel channel) { return channel == LogChannel::scanner ? 1 : 0; }

}  // namespace

// The descriptor of a channel's file, opened on first use. The lock only guards
// the open: every write is then one write() on an O_APPEND descriptor of whole
// records, which keeps lines whole against other threads and other processes.
static int channelFd(LogChannel channel) {
  std::atomic<int>& slot = channelFds[channelIndex(channel)];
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

// A write(2) per record was most of what a record cost, and a request writes several. With the
// writer on, records wait here, whole lines in logging order, until the request loop writes
// them before its reply or the writer thread does a few milliseconds later. Fixed buffers in
// static storage: a fatal signal's handler may read them at any moment, so they never move
// and never go away.
constexpr std::size_t kPendingCapacity = 128 * 1024;
struct PendingText {
  char text[kPendingCapacity];
  // Bytes of whole records in `text`; stored after the bytes are.
  std::atomic<std::size_t> length{0};
};
PendingText pendingText[2];
// Held while collected records are being written, by a drain or by a fatal signal's handler
// (which never lets go: the process ends), so that no record is written twice.
std::atomic<bool> pendingBeingWritten{false};
// Whether records are collected; read without the lock by every record.
std::atomic<bool> collecting{false};

// The writer's round: records still waiting after a whole round are written then, so a thread
// that hangs has its records in the file within two rounds.
constexpr auto kWriterRound = std::chrono::milliseconds(2);
// After this many rounds without a record the writer sleeps until the next one comes; while
// records keep coming nobody has to wake it.
constexpr int kIdleRoundsBeforeSleep = 50;

struct LogWriter {
  // Guards the collected records, each drain of them and the fields below.
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  bool running = false;
  bool stopping = false;
  bool sleeping = false;
  bool recordSinceLastRound = false;
  // Drains that wrote something, by any thread.
  std::uint64_t drains = 0;
};
LogWriter& logWriter() {
  // Never destroyed: threads may still log while the process exits.
  static LogWriter* writer = new LogWriter;
  return *writer;
}

void writeBytes(int fd, const char* data, std::size_t size) {
  if (fd >= 0) VELMOR::OS::writeAll(fd, std::string_view(data, size));
}

// With the writer's lock held.
void drainLocked() {
  LogWriter& writer = logWriter();
  for (int i = 0; i < 2; ++i) {
    PendingText& pending = pendingText[i];
    const std::size_t size = pending.length.load(std::memory_order_acquire);
    if (size == 0) continue;
    // Only a fatal signal's handler can hold it, and the process ends with that handler.
    while (pendingBeingWritten.exchange(true, std::memory_order_acquire)) {}
    writeBytes(channelFds[i].load(std::memory_order_acquire), pending.text, size);
    pending.length.store(0, std::memory_order_release);
    pendingBeingWritten.store(false, std::memory_order_release);
    ++writer.drains;
  }
}

bool anyPendingLocked() {
  return pendingText[0].length.load(std::memory_order_relaxed) != 0 ||
         pendingText[1].length.load(std::memory_order_relaxed) != 0;
}

void writerLoop() {
  LogWriter& writer = logWriter();
  std::unique_lock<std::mutex> lock(writer.mutex);
  int idleRounds = 0;
  while (!writer.stopping) {
    if (writer.recordSinceLastRound) {
      writer.recordSinceLastRound = false;
      idleRounds = 0;
    } else if (!anyPendingLocked() && ++idleRounds >= kIdleRoundsBeforeSleep) {
      writer.sleeping = true;
      writer.wake.wait(lock, [&] { return !writer.sleeping || writer.stopping; });
      writer.sleeping = false;
      idleRounds = 0;
    }
    // Only records that waited through a whole round with nobody writing them are the writer's
    // to write: while requests come, the request loop writes them before each reply, and a second
    // writer would only make it wait for the file.
    const bool waiting = anyPendingLocked();
    const std::uint64_t drainsBefore = writer.drains;
    writer.wake.wait_for(lock, kWriterRound, [&] { return writer.stopping; });
    if (waiting && writer.drains == drainsBefore) drainLocked();
  }
  drainLocked();
}

// Appends one formatted record to what is collected; false when the writer is not running
// (any more), and the caller writes the record itself.
bool collect(int channel, std::string_view line) {
  LogWriter& writer = logWriter();
  std::lock_guard<std::mutex> lock(writer.mutex);
  if (!writer.running) return false;
  PendingText& pending = pendingText[channel];
  std::size_t size = pending.length.load(std::memory_order_relaxed);
  if (size + line.size() > kPendingCapacity) {
    drainLocked();
    size = 0;
  }
  if (line.size() > kPendingCapacity) {
    // Written at once, still after every record logged before it.
    writeBytes(channelFds[channel].load(std::memory_order_acquire), line.data(), line.size());
    return true;
  }
  std::memcpy(pending.text + size, line.data(), line.size());
  pending.length.store(size + line.size(), std::memory_order_release);
  writer.recordSinceLastRound = true;
  if (writer.sleeping) {
    writer.sleeping = false;
    writer.wake.notify_one();
  }
  return true;
}

void stopLogWriterAtExit() { stopLogWriter(); }

// The calendar part of `ts` changes once a second; each thread keeps the last one it
// formatted, so most records cost neither a time-zone conversion nor a format.
struct TimestampCache {
  std::time_t second = -1;
  char text[48] = {};
  std::size_t size = 0;
  // Where ".mmm" starts, or npos when the text has no such place.
  std::size_t dot = std::string::npos;
};

// The `ts` text, from one clock read, into the thread's cache; its milliseconds are set.
const TimestampCache& currentTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  thread_local TimestampCache cache;
  if (seconds != cache.second) {
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string text = formatLogTimestamp(local, 0, processUtcOffset());
    cache.size = std::min(text.size(), sizeof cache.text);
    std::memcpy(cache.text, text.data(), cache.size);
    const std::size_t dot = std::string_view(cache.text, cache.size).find('.');
    cache.dot = dot != std::string::npos && dot + 3 < cache.size ? dot : std::string::npos;
    cache.second = seconds;
  }
  if (cache.dot != std::string::npos) {
    cache.text[cache.dot + 1] = static_cast<char>('0' + millis / 100);
    cache.text[cache.dot + 2] = static_cast<char>('0' + millis / 10 % 10);
    cache.text[cache.dot + 3] = static_cast<char>('0' + millis % 10);
  }
  return cache;
}

void appendTimestamp(std::string& out) {
  const TimestampCache& ts = currentTimestamp();
  out.append(ts.text, ts.size);
}

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

std::string logTimestamp() {
  std::string text;
  appendTimestamp(text);
  return text;
}

void startLogWriter() {
  LogWriter& writer = logWriter();
  std::lock_guard<std::mutex> lock(writer.mutex);
  if (writer.running) return;
  writer.stopping = false;
  try {
    writer.thread = std::thread(writerLoop);
  } catch (const std::system_error&) {
    return;  // records are written one by one, as without the writer
  }
  static const bool atExitInstalled = std::atexit(stopLogWriterAtExit) == 0;
  (void)atExitInstalled;
  writer.running = true;
  collecting.store(true, std::memory_order_release);
}

void writePendingLogLines() {
  if (!collecting.load(std::memory_order_acquire)) return;
  try {
    LogWriter& writer = logWriter();
    std::lock_guard<std::mutex> lock(writer.mutex);
    drainLocked();
  } catch (...) {}
}

void stopLogWriter() {
  LogWriter& writer = logWriter();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(writer.mutex);
    if (!writer.running || writer.stopping) return;
    writer.stopping = true;
    thread = std::move(writer.thread);
  }
  writer.wake.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(writer.mutex);
  drainLocked();
  writer.running = false;
  writer.stopping = false;
  collecting.store(false, std::memory_order_release);
}

void writePendingLogLinesInSignalHandler() {
  if (pendingBeingWritten.exchange(true, std::memory_order_acquire)) return;
  for (int i = 0; i < 2; ++i) {
    const std::size_t size = pendingText[i].length.load(std::memory_order_acquire);
    const int fd = channelFds[i].load(std::memory_order_acquire);
    if (size == 0 || fd < 0) continue;
    [[maybe_unused]] const ssize_t written = ::write(fd, pendingText[i].text, size);
    pendingText[i].length.store(0, std::memory_order_release);
  }
  // Left set: the process is ending, and a drain must not write these again.
}

void writeLogLine(LogChannel channel, std::string_view level, std::string_view event, std::string_view command,
                  std::string_view payload) {
  try {
    const int fd = channelFd(channel);
    if (fd < 0) return;
    // Formatted into this thread's own buffer, which keeps its size: no allocation per record.
    // Names and levels are nearly always plain text, copied as they are.
    thread_local std::string line;
    thread_local const std::string threadText = std::to_string(currentThreadId());
    std::string escapedLevel, escapedEvent, escapedCommand;
    if (!isPlainJsonText(level)) level = escapedLevel = escapeLogText(level);
    if (!isPlainJsonText(event)) event = escapedEvent = escapeLogText(event);
    if (!isPlainJsonText(command)) command = escapedCommand = escapeLogText(command);
    if (payload.empty()) payload = "{}";
    std::string cutPayload;
    if (payload.size() > kLogPayloadLimit) {
      cutPayload = cutLongLogValues(payload);
      payload = cutPayload;
    }
    const TimestampCache& ts = currentTimestamp();
    constexpr std::string_view kOpen = "{\"ts\":\"", kThread = "\",\"thread\":", kLevel = ",\"level\":\"",
                               kEvent = "\",\"event\":\"", kCommand = "\",\"command\":\"", kQuote = "\"",
                               kPayload = ",\"payload\":", kClose = "}\n";
    const std::size_t size = kOpen.size() + ts.size + kThread.size() + threadText.size() + kLevel.size() +
                             level.size() + kEvent.size() + event.size() +
                             (command.empty() ? 0 : kCommand.size() + command.size()) + kQuote.size() +
                             kPayload.size() + payload.size() + kClose.size();
    line.resize(size);
    char* at = line.data();
    at = put(at, kOpen);
    at = put(at, std::string_view(ts.text, ts.size));
    at = put(at, kThread);
    at = put(at, threadText);
    at = put(at, kLevel);
    at = put(at, level);
    at = put(at, kEvent);
    at = put(at, event);
    if (!command.empty()) {
      at = put(at, kCommand);
      at = put(at, command);
    }
    at = put(at, kQuote);
    at = put(at, kPayload);
    at = put(at, payload);
    put(at, kClose);
    if (!collecting.load(std::memory_order_acquire) || !collect(channelIndex(channel), line))
      VELMOR::OS::writeAll(fd, line);
    // One very large record does not keep its memory for the thread's life.
    if (line.capacity() > kPendingCapacity) std::string().swap(line);
  } catch (...) {}
}

}  // namespace IPC
