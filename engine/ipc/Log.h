#pragma once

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
