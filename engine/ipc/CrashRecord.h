#pragma once

#include <cstddef>

namespace IPC {

// One record in the engine log when the process dies of a fault: the handler of
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT writes it with async-signal-safe
// calls only, then lets the signal's default action end the process. A thread
// inside a plug-in call names that call (slot, path, plug-in) through its crash
// context; the record is then "plugin.process.crash", else "engine.crash".
void installCrashRecord();

// What a thread is doing, for its crash record: the members of a JSON object
// (no braces), left unchanged while a scope names them.
struct CrashContext {
  const char* fields = nullptr;
  std::size_t length = 0;
};

// The calling thread's crash context for as long as the scope lives. Cheap
// enough for every audio block: one thread-local store each way.
class CrashContextScope {
 public:
  explicit CrashContextScope(const CrashContext* context) noexcept;
  ~CrashContextScope();
  CrashContextScope(const CrashContextScope&) = delete;
  CrashContextScope& operator=(const CrashContextScope&) = delete;

 private:
  const CrashContext* previous_;
};

}  // namespace IPC
