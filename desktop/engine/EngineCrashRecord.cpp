#include "engine/EngineCrashRecord.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace velmor {

namespace {

constexpr std::uintmax_t kMaxRead = 1 << 20;

}  // namespace

std::optional<nlohmann::json> crashed_plugin_record(const std::filesystem::path& log, std::uintmax_t from) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(log, error);
  if (error) return std::nullopt;
  if (size < from) from = 0;
  if (size - from > kMaxRead) from = size - kMaxRead;
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(from));
  std::string line;
  std::optional<nlohmann::json> found;
  // A stretch that starts inside a line begins with its tail, which does not parse.
  while (std::getline(in, line)) {
    if (line.find("plugin.process.crash") == std::string::npos) continue;
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object() || record.value("event", "") != "plugin.process.crash") continue;
    const auto payload = record.find("payload");
    if (payload != record.end() && payload->is_object()) found = *payload;
  }
  return found;
}

}  // namespace velmor
