/*
 * Runs the scanner as a child process and turns its line-based JSON output into something tests
 * can query. The constructor starts the child with a private log folder and, unless the caller
 * names one, a private cache folder. Every read goes through readLine(), which keeps the raw line
 * in lines_. The query methods parse that list again on each call and never read from the child,
 * so they see only what an earlier read has fetched. The free functions build request lines and
 * payloads to pass to send().
 */
#include "ScannerProcess.h"

#include <filesystem>

#include <sstream>
#include <stdexcept>

namespace VELMOR::TEST {

std::string scannerPath() { return VELMOR_SCANNER_PATH; }

std::string testBundle(const std::string& name) {
  return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

std::string realPluginFolder() {
  const std::filesystem::path folder =
      (std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/plugins").lexically_normal();
  return std::filesystem::is_directory(folder) ? folder.string() : std::string();
}

ScannerProcess::ScannerProcess(Env env) {
  OS::ChildProcess::Options options;
  options.argv.push_back(scannerPath());
  options.env = std::move(env);
  options.env.emplace_back("VELMOR_LOG_DIR", logs_.path());
  // The list of modules that hung lives in the cache folder: a test keeps its own.
  bool ownCache = true;
  // An entry with this name counts even when it holds no value, so a caller can take over the
  // cache setting completely, for example to share one folder between two processes.
  for (const auto& [name, value] : options.env) ownCache = ownCache && name != "XDG_CACHE_HOME";
  if (ownCache) options.env.emplace_back("XDG_CACHE_HOME", cache_.path());
  options.stdErr = OS::ChildProcess::StdErr::Pipe;
  std::string error;
  if (!child_.start(options, &error)) throw std::runtime_error("cannot start the scanner: " + error);
}

ScannerProcess::~ScannerProcess() {
  // The end of input comes first, to let the scanner leave by itself. One that is still running
  // after five seconds is terminated, so a hung child cannot hold up the test run.
  child_.closeStdin();
  if (!child_.wait(std::chrono::milliseconds(5000))) child_.terminate();
}

std::optional<std::string> ScannerProcess::readLine(int timeoutMs) {
  auto line = child_.readLine(std::chrono::milliseconds(timeoutMs));
  if (!line) return line;
  lines_.push_back(*line);
  // The parse does not throw. A bad line is noted in badLines_ but still kept and returned, so a
  // test can go on reading and check for bad lines at the end.
  const auto parsed = nlohmann::json::parse(*line, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) badLines_.push_back(*line);
  return line;
}

bool ScannerProcess::readUntil(const std::function<bool(const nlohmann::json&)>& match, int timeoutMs) {
  // The deadline is set once and each read gets only the time left, so a steady flow of lines that
  // do not match cannot stretch the time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    const auto line = readLine(static_cast<int>(left));
    if (!line) return false;
    const auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (!parsed.is_discarded() && match(parsed)) return true;
  }
}

bool isEndEvent(const nlohmann::json& line) {
  if (line.value("type", "") != "event") return false;
  const std::string name = line.value("event", "");
  return name == "scan.finished" || name == "scan.cancelled" || name == "scan.failed";
}

bool ScannerProcess::readUntilEnd(int timeoutMs) { return readUntil(isEndEvent, timeoutMs); }

bool ScannerProcess::readUntilEndAndResponse(int timeoutMs) {
  bool ended = false;
  bool answered = false;
  // The response may have been read already by an earlier call, so the kept lines are checked
  // first. Without this, the read below would wait for a line that will not come again.
  for (const auto& line : lines_) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) continue;
    ended = ended || isEndEvent(parsed);
    answered = answered || parsed.value("type", "") == "response";
  }
  if (ended && answered) return true;
  return readUntil(
      [&](const nlohmann::json& line) {
        ended = ended || isEndEvent(line);
        answered = answered || line.value("type", "") == "response";
        return ended && answered;
      },
      timeoutMs);
}

std::vector<std::string> ScannerProcess::events(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded() && parsed.value("type", "") == "event" && parsed.value("event", "") == name) {
      out.push_back(line);
    }
  }
  return out;
}

std::vector<std::string> ScannerProcess::responses() const {
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded() && parsed.value("type", "") == "response") out.push_back(line);
  }
  return out;
}

std::vector<nlohmann::ordered_json> ScannerProcess::mirroredRecords() const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& line : events("scan.log")) out.push_back(nlohmann::ordered_json::parse(line)["payload"]);
  return out;
}

std::vector<nlohmann::ordered_json> ScannerProcess::logRecords() const {
  std::vector<nlohmann::ordered_json> out;
  // The file is read afresh on each call. A line that is not valid JSON throws here and so fails
  // the test.
  std::istringstream in(readFile(logs_.file("scanner.jsonl")));
  std::string line;
  while (std::getline(in, line)) out.push_back(nlohmann::ordered_json::parse(line));
  return out;
}

std::string requestLine(const std::string& id, const std::string& cmd, const std::string& cls,
                        const std::string& payload) {
  // The id, cmd and cls are inserted unescaped and the payload must already be JSON. With "s",
  // "scan.status" and two empty strings the result is
  // {"type":"request","id":"s","cmd":"scan.status"}.
  std::string line = R"({"type":"request","id":")" + id + R"(","cmd":")" + cmd + "\"";
  if (!cls.empty()) line += R"(,"class":")" + cls + "\"";
  if (!payload.empty()) line += R"(,"payload":)" + payload;
  return line + "}";
}

std::string foldersPayload(const std::vector<std::string>& folders) {
  // Going through the JSON library escapes quotes and backslashes, which folder names may contain.
  nlohmann::json dirs = folders;
  return R"({"directories":)" + dirs.dump() + R"(,"includeDefault":false})";
}

}  // namespace VELMOR::TEST
