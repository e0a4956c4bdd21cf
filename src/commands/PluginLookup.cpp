/*
 * Finds the engine's index for a loaded plug-in from its path, and prepares paths that come in
 * with a command. Both public finders go through lookup, which asks the engine for its diagnostics
 * and keeps three results apart: a failed request, no match, and an index. The finders pass the
 * first on and turn the second into a not-loaded error. The session comes from the caller, so a
 * lookup and the command that uses the index can share one session.
 */
#include "commands/PluginLookup.h"

#include "commands/WhiteSpace.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

// One past the largest 32-bit value: 4294967295 passes and 4294967296 does not, which makes the
// later cast to 32 bits lossless.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;

// Only A to Z fold: the engine keeps paths as bytes, and a non-ASCII letter in
// another case names another file.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // 'G' becomes 71 - 65 + 97 = 103, which is 'g'. The bytes of a UTF-8 letter such as 'Ä' lie
    // outside the range and stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A plain non-negative integer (no sign, fraction or exponent) below `limit`.
std::optional<std::uint64_t> plain_integer(const json& entry, const char* key, std::uint64_t limit) {
  const auto it = entry.find(key);
  // The JSON library marks a number as unsigned when it was written without sign, fraction or
  // exponent, so 3 passes while -3 and 3.0 do not.
  if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value >= limit) return std::nullopt;
  return value;
}

AppError not_loaded(json params, std::string text) {
  return AppError{ErrorType::NotFound, "VST_404", "error.vst.plugin_not_loaded", std::move(params), std::move(text),
                  Severity::Error, {}};
}

// Walks the diagnostics for the first entry with the path (and, when given, the
// channel) whose index is usable; an entry with a broken index is passed over.
Outcome<std::optional<std::uint32_t>> lookup(EngineSession& session, const std::string& path,
                                             std::optional<std::uint32_t> channel_id) {
  auto reply = session.request("plugin.diagnostics", "control", json::object());
  if (!reply) return reply.error();
  const json* plugins = nullptr;
  if (reply->is_object()) {
    if (const auto it = reply->find("plugins"); it != reply->end() && it->is_array()) plugins = &*it;
  }
  // A reply without a usable plug-in list counts as nothing loaded, not as a failed request.
  if (plugins == nullptr) return std::optional<std::uint32_t>{};
  const std::string wanted = ascii_lower(path);
  for (const json& entry : *plugins) {
    if (!entry.is_object()) continue;
    if (channel_id) {
      const auto channel = plain_integer(entry, "channelId", kIndexLimit);
      // With a channel given, an entry whose own channel is missing or malformed can't match;
      // without one, channelId is not looked at.
      if (!channel || *channel != *channel_id) continue;
    }
    const auto it = entry.find("path");
    if (it == entry.end() || !it->is_string()) continue;
    if (ascii_lower(it->get_ref<const std::string&>()) != wanted) continue;
    if (const auto index = plain_integer(entry, "index", kIndexLimit)) {
      return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*index));
    }
  }
  return std::optional<std::uint32_t>{};
}

}  // namespace

// The same path may be loaded on several channels; the first usable entry in the engine's order
// wins.
Outcome<std::uint32_t> find_instrument_plugin_index(EngineSession& session, const std::string& path) {
  auto found = lookup(session, path, std::nullopt);
  if (!found) return found.error();
  if (!found.value()) return not_loaded({{"path", path}}, "plugin is not loaded: " + path);
  return *found.value();
}

Outcome<std::uint32_t> find_channel_plugin_index(EngineSession& session, std::uint32_t channel_id,
                                                 const std::string& path) {
  auto found = lookup(session, path, channel_id);
  if (!found) return found.error();
  if (!found.value()) {
    return not_loaded({{"channelId", channel_id}, {"path", path}},
                      "plugin is not loaded on channel " + std::to_string(channel_id) + ": " + path);
  }
  return *found.value();
}

std::optional<AppError> allow_engine_foreground(EngineSession& session) { return session.ensure_started(); }

// A path with nothing left after trimming gives no value, so a caller can tell it from a real path
// without testing for an empty string.
std::optional<std::string> trimmed_plugin_path(const std::string& path) {
  std::string trimmed(trim_white_space(path));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

json plugin_path_required() {
  return validation_error("error.validation.plugin_path_required", nullptr, "plugin path is required");
}

}  // namespace velmor::commands
