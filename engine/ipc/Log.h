#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// JSON-lines logs of the engine and the scanner, one record per line, in the
// folder named by VELMOR_LOG_DIR.
namespace IPC {

enum class LogChannel { engine = 0, scanner = 1 };

// Appends one record. `payload` is a complete JSON text (empty means {}).
// Never throws and never reports a file problem; safe from any thread but the
// audio thread.
void writeLogLine(LogChannel channel, std::string_view level, std::string_view event, std::string_view command,
                  std::string_view payload);

// From startLogWriter() on, records are formatted by the thread that logs them
// and collected in memory, in the order they were logged; a writer thread
// appends them to their files within a few milliseconds, so a thread that then
// waits or hangs has its records in the file all the same. Without it (the
// scanner, tests) each record is one write of its own.
void startLogWriter();
// Writes what is collected now, on the calling thread, in one write per file.
// The request loop calls it before each reply: a request's records are in the
// file before the reply is.
void writePendingLogLines();
// Writes what is collected and ends the writer thread; records after it are
// written one by one again. Also runs when the process exits normally.
void stopLogWriter();
// The same from a fatal signal's handler, with async-signal-safe calls only:
// records a drain is writing at that moment are left to it.
void writePendingLogLinesInSignalHandler();

// A payload longer than this is written with its long strings cut (cutLongLogValues): one huge
// request must not put its bytes into the log once per record.
inline constexpr std::size_t kLogPayloadLimit = 64 * 1024;
// Strings longer than this in such a payload keep their head and end in "...[cut, N bytes in all]".
inline constexpr std::size_t kLogValueLimit = 4096;
// A payload over kLogPayloadLimit with every string value (or key) over kLogValueLimit bytes
// cut to its first kLogValueLimit bytes and the note of its whole length (in bytes as written,
// escapes included). When that is still over kLogPayloadLimit, or the text is no JSON, the
// payload becomes {"cut":"<its head>...[cut, N bytes in all]"}. A smaller payload is kept whole.
std::string cutLongLogValues(std::string_view payload);

std::string logFilePath(LogChannel channel);
// The channel's file, opened for appending on first use; -1 when it cannot be.
int logFileDescriptor(LogChannel channel);
std::string logTimestamp();
// The `ts` text for a local calendar time, its milliseconds and the UTC offset in seconds.
std::string formatLogTimestamp(const std::tm& local, int milliseconds, long utcOffsetSeconds);
std::string escapeLogText(std::string_view text);
std::uint64_t currentThreadId();
// Debugger output; there is no debugger channel on this platform, so a line
// goes nowhere unless a sink is installed (tests install one to read it).
void outputDebugString(const char* text);
using DebugOutputSink = std::function<void(const char* text)>;
// Replaces the sink; an empty function removes it.
void setDebugOutputSink(DebugOutputSink sink);

}  // namespace IPC
