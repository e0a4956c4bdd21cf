#include "CrashRecord.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "Log.h"

namespace IPC {
namespace {

// Initial-exec: read in a signal handler, a thread-local must not go through
// the dynamic TLS lookup, which may allocate.
// One pointer, so that the handler never sees half a change.
__attribute__((tls_model("initial-exec"))) thread_local const CrashContext* tlContext = nullptr;

std::atomic<int> logFd{-1};
std::atomic<long> utcOffsetSeconds{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "unknown";
  }
}

// A fixed buffer filled with async-signal-safe code only.
struct Line {
  char text[4096];
  std::size_t length = 0;
  void add(const char* s, std::size_t n) {
    if (n > sizeof text - length) n = sizeof text - length;
    std::memcpy(text + length, s, n);
    length += n;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void number(std::uint64_t value, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0) add(&digits[--n], 1);
  }
};

// The log's "ts" form (local time with milliseconds and the UTC offset), from
// the clock and the offset found at start-up: localtime_r may take locks.
void addTimestamp(Line& line) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long offset = utcOffsetSeconds.load();
  const std::int64_t local = static_cast<std::int64_t>(now.tv_sec) + offset;
  std::int64_t days = local / 86400;
  std::int64_t secondsOfDay = local % 86400;
  if (secondsOfDay < 0) {
    secondsOfDay += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  line.number(static_cast<std::uint64_t>(year), 4);
  line.add("-");
  line.number(static_cast<std::uint64_t>(month), 2);
  line.add("-");
  line.number(static_cast<std::uint64_t>(day), 2);
  line.add("T");
  line.number(static_cast<std::uint64_t>(secondsOfDay / 3600), 2);
  line.add(":");
  line.number(static_cast<std::uint64_t>(secondsOfDay % 3600 / 60), 2);
  line.add(":");
  line.number(static_cast<std::uint64_t>(secondsOfDay % 60), 2);
  line.add(".");
  line.number(static_cast<std::uint64_t>(now.tv_nsec / 1000000), 3);
  const long magnitude = offset < 0 ? -offset : offset;
  line.add(offset < 0 ? "-" : "+");
  line.number(static_cast<std::uint64_t>(magnitude / 3600), 2);
  line.add(":");
  line.number(static_cast<std::uint64_t>(magnitude % 3600 / 60), 2);
}

void onCrash(int signal) {
  // The records logged before the fault go first.
  writePendingLogLinesInSignalHandler();
  const int fd = logFd.load();
  if (fd >= 0) {
    Line line;
    line.add("{\"ts\":\"");
    addTimestamp(line);
    line.add("\",\"thread\":");
    line.number(static_cast<std::uint64_t>(::syscall(SYS_gettid)));
    const CrashContext* context = tlContext;
    const bool inPlugin = context != nullptr && context->fields != nullptr && context->length > 0;
    line.add(inPlugin ? ",\"level\":\"error\",\"event\":\"plugin.process.crash\",\"payload\":{\"signal\":\""
                      : ",\"level\":\"error\",\"event\":\"engine.crash\",\"payload\":{\"signal\":\"");
    line.add(signalName(signal));
    line.add("\"");
    if (inPlugin) {
      line.add(",");
      line.add(context->fields, context->length);
    }
    line.add("}}\n");
    // One write on the O_APPEND descriptor: the record is whole or not there.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.text, line.length);
  }
  // The action is the default again (SA_RESETHAND); the signal, blocked while
  // this runs, ends the process as soon as the handler returns. A fault raised
  // by an instruction would come again anyway when it is retried.
  ::raise(signal);
}

}  // namespace

void installCrashRecord() {
  // Opened now: the handler cannot open files or take the log's lock.
  logFd.store(logFileDescriptor(LogChannel::engine));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  utcOffsetSeconds.store(local.tm_gmtoff);
  // Its own stack for the main thread, so that a stack overflow there is recorded too.
  static char alternate[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onCrash;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int s : kCrashSignals) ::sigaction(s, &action, nullptr);
}

CrashContextScope::CrashContextScope(const CrashContext* context) noexcept : previous_(tlContext) {
  tlContext = context;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

CrashContextScope::~CrashContextScope() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tlContext = previous_;
}

}  // namespace IPC
