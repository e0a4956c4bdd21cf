#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Host log calls: one line per VST3 call the host makes into a plug-in (or a
// plug-in makes into the host), for the debugger output and, for the calls of
// loading, set-up, connection, state copy and teardown, also as a "debug"
// record of engine.jsonl. Names and details come from plug-in code and may hold
// any bytes: the record escapes them, so every line stays one valid JSON value.
namespace AUDIO_PROCESSING {

// `operation` may be null ("unknown"); an empty `pluginName` is "<unknown>".
void logHostCall(std::string_view pluginName, const char* operation, std::string_view detail);
// The debugger output only (calls that may come from any thread of the plug-in).
void traceHostCall(std::string_view pluginName, const char* operation, std::string_view detail);

// "[VST3 HOST][ts=<steady ms>][tid=<thread>][plugin=<name>] <operation>[ | <detail>]\n"
std::string formatHostLogLine(std::string_view pluginName, const char* operation, std::string_view detail);
// "<message> (tresult=<signed decimal>)"; a null message is "VST3 error".
std::string formatTresultError(const char* message, std::int32_t result);
// "tresult=<signed decimal>", the detail of every call whose answer is only logged.
std::string tresultDetail(std::int32_t result);

}  // namespace AUDIO_PROCESSING
