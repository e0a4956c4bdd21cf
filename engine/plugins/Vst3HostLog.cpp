/*
 * Turns a host call into text for two outputs: a bracketed line for the debugger and a JSON
 * payload for the engine log. logHostCall writes its record first and then goes through
 * traceHostCall, so a logged call appears in both. The formatting helpers hold no state of their
 * own.
 */
#include "Vst3HostLog.h"

#include <chrono>

#include "ipc/Log.h"

namespace AUDIO_PROCESSING {
namespace {

constexpr std::string_view kUnknownPlugin = "<unknown>";

std::string_view nameOrUnknown(std::string_view name) { return name.empty() ? kUnknownPlugin : name; }
const char* operationOrUnknown(const char* operation) { return operation != nullptr ? operation : "unknown"; }

std::uint64_t steadyMilliseconds() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // Rounded down to whole milliseconds: 1999999 ns gives 1. A steady clock has no calendar
  // meaning, so the values serve for order and distance only.
  return static_cast<std::uint64_t>(ns.count()) / 1000000u;
}

}  // namespace

std::string formatHostLogLine(std::string_view pluginName, const char* operation, std::string_view detail) {
  std::string line = "[VST3 HOST][ts=";
  line += std::to_string(steadyMilliseconds());
  line += "][tid=";
  line += std::to_string(IPC::currentThreadId());
  line += "][plugin=";
  line += nameOrUnknown(pluginName);
  line += "] ";
  line += operationOrUnknown(operation);
  // An empty detail drops the separator as well, so the line ends with the operation.
  if (!detail.empty()) {
    line += " | ";
    line += detail;
  }
  line += "\n";
  return line;
}

void traceHostCall(std::string_view pluginName, const char* operation, std::string_view detail) {
  IPC::outputDebugString(formatHostLogLine(pluginName, operation, detail).c_str());
}

void logHostCall(std::string_view pluginName, const char* operation, std::string_view detail) {
  std::string payload = "{\"plugin\":\"";
  // Only the inserted texts are escaped; the quotes and braces added around them stay the
  // payload's structure.
  payload += IPC::escapeLogText(nameOrUnknown(pluginName));
  payload += "\",\"detail\":\"";
  payload += IPC::escapeLogText(detail);
  payload += "\"}";
  IPC::writeLogLine(IPC::LogChannel::engine, "debug", operationOrUnknown(operation), "", payload);
  traceHostCall(pluginName, operation, detail);
}

std::string formatTresultError(const char* message, std::int32_t result) {
  // A null message with result -1 gives "VST3 error (tresult=-1)".
  return std::string(message != nullptr ? message : "VST3 error") + " (" + tresultDetail(result) + ")";
}

std::string tresultDetail(std::int32_t result) { return "tresult=" + std::to_string(result); }

}  // namespace AUDIO_PROCESSING
