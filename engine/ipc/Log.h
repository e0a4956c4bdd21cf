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

// Records that one thread writes back to back, with nothing between them that
// could wait or stop the process, reach the file in one write: from
// holdLogLines() on, this thread's records are collected, and
// writeHeldLogLines() writes them (in order, each a whole line) and ends the
// hold. Holding costs a record nothing but its place in memory for that moment.
void holdLogLines();
void writeHeldLogLines();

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
