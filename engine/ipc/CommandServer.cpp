#include "CommandServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include "JsonText.h"
#include "Log.h"

namespace IPC {

CommandServer::CommandServer(CommandRouter& router, std::istream& input, std::ostream& output, LogChannel logChannel)
    : router_(router), input_(input), output_(output), logChannel_(logChannel) {}

void CommandServer::stop() { stopRequested_ = true; }

namespace {

// Lines are taken in pieces of this size; a line over the limit costs no more than one piece
// from there on.
constexpr std::size_t kReadPiece = 64 * 1024;
// A line longer than this gives its buffer back after it is served.
constexpr std::size_t kLongLine = 1 << 20;

}  // namespace

LineRead readLimitedLine(std::istream& input, std::string& line, std::size_t limit) {
  line.clear();
  LineRead read;
  thread_local std::string piece;
  piece.resize(kReadPiece);
  bool extracted = false;
  char last = 0;
  for (;;) {
    input.getline(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(input.gcount());
    if (got > 0) extracted = true;
    // A full piece without its line end sets failbit alone: the line goes on.
    const bool goesOn = input.fail() && !input.eof() && !input.bad() && got + 1 == piece.size();
    const bool lineEnd = !input.fail() && !input.eof();
    const std::size_t stored = lineEnd ? got - 1 : got;
    if (stored > 0) last = piece[stored - 1];
    read.length += stored;
    // One byte over the limit is kept, so that a carriage return before the line feed fits.
    if (line.size() <= limit) {
      const std::size_t keep = std::min(stored, limit + 1 - line.size());
      // Grown by doubling, but never past what the limit needs.
      if (line.size() + keep > line.capacity()) {
        line.reserve(std::min(limit + 1, std::max(line.size() + keep, 2 * line.capacity())));
      }
      line.append(piece.data(), keep);
    }
    if (goesOn) {
      input.clear();
      continue;
    }
    if (!extracted) return read;  // nothing came: the input has ended (or failed)
    // A last line without its line feed is served; the next read finds the end.
    if (input.eof() && !input.bad()) input.clear(std::ios::eofbit);
    break;
  }
  if (read.length > 0 && last == '\r') {
    --read.length;
    if (line.size() > read.length) line.pop_back();
  }
  if (read.length > limit) {
    line.resize(std::min(line.size(), limit));
    read.status = LineRead::tooLong;
  } else {
    read.status = LineRead::line;
  }
  return read;
}

void CommandServer::run() {
  stopRequested_ = false;
  running_ = true;
  // Room for the longest line from the start: pages are only taken as bytes come, and a long
  // line is not copied over and over as it grows.
  std::string line;
  line.reserve(kMaxRequestLineBytes + 1);
  while (!stopRequested_) {
    const LineRead read = readLimitedLine(input_, line, kMaxRequestLineBytes);
    if (read.status == LineRead::ended) break;
    if (read.status == LineRead::tooLong) {
      refuseLongLine(line, read.length, kMaxRequestLineBytes);
    } else {
      serveLine(line);
    }
    // The pages a long line filled go back; a fresh buffer takes them again only as needed.
    if (read.length > kLongLine) {
      std::string fresh;
      fresh.reserve(kMaxRequestLineBytes + 1);
      line.swap(fresh);
    }
  }
  running_ = false;
}

void CommandServer::refuseLongLine(const std::string& head, std::uint64_t length, std::size_t limit) {
  ResponseMessage response;
  // With its keys in the usual order, the id comes before the payload and is in the head.
  std::string rawId, id;
  if (findTopLevelField(head, "id", rawId) && parseStringValue(rawId, id)) response.id = std::move(id);
  const std::string lengthText = std::to_string(length);
  const std::string limitText = std::to_string(limit);
  response.result = makeErrorResult("INVALID_REQUEST",
                                    "Request line is " + lengthText + " bytes long, over the limit of " + limitText +
                                        " bytes (" + std::to_string(limit >> 20) + " MiB); it was skipped",
                                    "{\"lengthBytes\":" + lengthText + ",\"limitBytes\":" + limitText + "}");
  writeLogLine(logChannel_, "warn", "request.line_too_long", "",
               "{\"id\":\"" + escapeJson(response.id) + "\",\"lengthBytes\":" + lengthText +
                   ",\"limitBytes\":" + limitText + "}");
  writeResponse(response);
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
