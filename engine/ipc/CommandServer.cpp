#include "CommandServer.h"

#include <charconv>
#include <chrono>
#include <istream>
#include <ostream>
#include <string>

#include "JsonText.h"
#include "Log.h"

namespace IPC {

CommandServer::CommandServer(CommandRouter& router, std::istream& input, std::ostream& output, LogChannel logChannel)
    : router_(router), input_(input), output_(output), logChannel_(logChannel) {}

void CommandServer::stop() { stopRequested_ = true; }

void CommandServer::run() {
  stopRequested_ = false;
  running_ = true;
  std::string line;
  while (!stopRequested_) {
    if (!std::getline(input_, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    serveLine(line);
  }
  running_ = false;
}

void CommandServer::serveLine(const std::string& line) {
  if (line.empty()) return;
  CommandRequest request;
  std::string error;
  if (!parseRequestLine(line, request, error)) {
    ResponseMessage response;
    response.id = request.id;
    response.result = makeErrorResult("INVALID_REQUEST", error, "{}");
    writeResponse(response);
    return;
  }

  writeLogLine(logChannel_, "info", "command.received", request.cmd, sanitizeRawJson(request.payload));

  const auto started = std::chrono::steady_clock::now();
  const ResponseMessage response = router_.dispatch(request);
  const auto durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

  std::string completed;
  completed.reserve(response.result.payload.size() + 96);
  completed += "{\"id\":\"";
  appendEscapedJson(completed, response.id);
  completed += "\",\"ok\":";
  completed += response.result.ok ? "true" : "false";
  completed += ",\"durationMs\":";
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, durationMs);
  completed.append(digits, static_cast<std::size_t>(written.ptr - digits));
  if (response.result.ok) {
    completed += ",\"response\":";
    completed += response.result.payload.empty() ? std::string_view("{}") : std::string_view(response.result.payload);
  } else {
    completed += ",\"error\":{\"code\":\"";
    appendEscapedJson(completed, response.result.error.code);
    completed += "\",\"message\":\"";
    appendEscapedJson(completed, response.result.error.message);
    completed += "\"}";
  }
  completed += "}";
  writeLogLine(logChannel_, response.result.ok ? "info" : "error", "command.completed", request.cmd, completed);

  writeResponse(response);
}

void CommandServer::writeResponse(const ResponseMessage& response) {
  // What the request logged (and anything logged meanwhile) is in the file before the reply.
  writePendingLogLines();
  writeLine(serializeResponse(response));
}

void CommandServer::writeLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(writeMutex_);
  output_ << text << '\n';
  output_.flush();
}

}  // namespace IPC
