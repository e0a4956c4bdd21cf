#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace IPC {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> firstSignal{0};
std::atomic<int> inputToEnd{-1};
// The thread that reads the input: a read waits on until a signal interrupts that very thread.
std::atomic<long> readerThread{0};
static_assert(std::atomic<long>::is_always_lock_free, "the handler may only touch lock-free atomics");
std::atomic<int> emptyInput{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

// Runs in whatever the signal interrupted: only async-signal-safe calls here.
void onStopSignal(int signal) {
  const int savedErrno = errno;
  int expected = 0;
  firstSignal.compare_exchange_strong(expected, signal);
  // A read already waiting on the old input is restarted (SA_RESTART) on the new one and
  // ends at once; so does one that was about to start.
  const int input = inputToEnd.load();
  const int empty = emptyInput.load();
  if (input >= 0 && empty >= 0) {
    ::dup3(empty, input, O_CLOEXEC);
    // Taken by another thread (one a library or a plug-in made without the block): the reader
    // gets the signal too, and its read ends.
    const long reader = readerThread.load();
    if (reader > 0 && ::syscall(SYS_gettid) != reader) ::syscall(SYS_tgkill, ::getpid(), reader, signal);
  }
  errno = savedErrno;
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

bool installStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = stopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  bool installed = true;
  for (const int s : kStopSignals) installed = sigaction(s, &action, nullptr) == 0 && installed;
  return installed;
}

void endInputOnStopSignal(int inputFd) {
  if (inputFd >= 0 && emptyInput.load() < 0) emptyInput.store(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  readerThread.store(static_cast<long>(::syscall(SYS_gettid)));
  inputToEnd.store(inputFd);
}

void unblockStopSignals() {
  const sigset_t set = stopSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

const char* receivedStopSignal() {
  switch (firstSignal.load()) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "";
  }
}

}  // namespace IPC
