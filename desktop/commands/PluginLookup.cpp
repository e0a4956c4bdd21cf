#include "commands/PluginLookup.h"

#include <algorithm>
#include <vector>

#include "commands/WhiteSpace.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;

// Only A to Z fold: the engine keeps paths as bytes, and a non-ASCII letter in
// another case names another file.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A class id text with its first three groups' bytes reversed: the older form
// Velmor stored, which page entries made from old scan caches still carry.
std::string swapped_groups(const std::string& id) {
  if (id.size() != 32) return {};
  static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  out.reserve(32);
  for (int byte : kOrder) out += id.substr(static_cast<std::size_t>(byte) * 2, 2);
  return out;
}

// Whether the hosted class (the engine's form) is the one the page names.
bool class_matches(const std::string& hosted, const std::string& wanted) {
  const std::string want = ascii_upper(wanted);
  const std::string have = ascii_upper(hosted);
  return want == have || (!have.empty() && want == swapped_groups(have));
}

// A plain non-negative integer (no sign, fraction or exponent) below `limit`.
std::optional<std::uint64_t> plain_integer(const json& entry, const char* key, std::uint64_t limit) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value >= limit) return std::nullopt;
  return value;
}

AppError not_loaded(json params, std::string text) {
  return AppError{ErrorType::NotFound, "VST_404", "error.vst.plugin_not_loaded", std::move(params), std::move(text),
                  Severity::Error,     {}};
}

// The ids of the channels that carry live input ("live_instrument" in channel.list).
Outcome<std::vector<std::uint64_t>> live_channels(EngineSession& session) {
  auto reply = session.request("channel.list", "control", json::object());
  if (!reply) return reply.error();
  std::vector<std::uint64_t> ids;
  const auto channels = reply->is_object() ? reply->find("channels") : reply->end();
  if (channels == reply->end() || !channels->is_array()) return ids;
  for (const json& ch : *channels) {
    if (!ch.is_object() || ch.value("sourceType", json()) != "live_instrument") continue;
    if (const auto id = plain_integer(ch, "channelId", kIndexLimit)) ids.push_back(*id);
  }
  return ids;
}

// Walks the diagnostics for the first entry with the path on the channel (given,
// or else any live-input channel) whose index is usable; an entry with a broken
// index is passed over.
Outcome<std::optional<std::uint32_t>> lookup(EngineSession& session, const std::string& path,
                                             std::optional<std::uint32_t> channel_id, const std::string& class_id) {
  auto reply = session.request("plugin.diagnostics", "control", json::object());
  if (!reply) return reply.error();
  const json* plugins = nullptr;
  if (reply->is_object()) {
    if (const auto it = reply->find("plugins"); it != reply->end() && it->is_array()) plugins = &*it;
  }
  if (plugins == nullptr) return std::optional<std::uint32_t>{};
  const std::string wanted = ascii_lower(path);
  struct Candidate {
    std::optional<std::uint64_t> channel;
    std::uint32_t index;
  };
  std::vector<Candidate> candidates;
  for (const json& entry : *plugins) {
    if (!entry.is_object()) continue;
    const auto channel = plain_integer(entry, "channelId", kIndexLimit);
    if (channel_id && (!channel || *channel != *channel_id)) continue;
    const auto it = entry.find("path");
    if (it == entry.end() || !it->is_string()) continue;
    if (ascii_lower(it->get_ref<const std::string&>()) != wanted) continue;
    if (!class_id.empty()) {
      const auto cls = entry.find("classId");
      if (cls == entry.end() || !cls->is_string() || !class_matches(cls->get_ref<const std::string&>(), class_id)) continue;
    }
    if (const auto index = plain_integer(entry, "index", kIndexLimit)) {
      candidates.push_back({channel, static_cast<std::uint32_t>(*index)});
    }
  }
  if (candidates.empty()) return std::optional<std::uint32_t>{};
  if (channel_id) return std::optional<std::uint32_t>(candidates.front().index);
  // A tab track may host a copy of the same bundle: the instrument commands act
  // on the live input's plug-in only.
  auto live = live_channels(session);
  if (!live) return live.error();
  for (const Candidate& c : candidates) {
    if (c.channel && std::find(live->begin(), live->end(), *c.channel) != live->end()) {
      return std::optional<std::uint32_t>(c.index);
    }
  }
  return std::optional<std::uint32_t>{};
}

std::string class_suffix(const std::string& class_id) { return class_id.empty() ? "" : " (class " + class_id + ")"; }

}  // namespace

Outcome<std::uint32_t> find_instrument_plugin_index(EngineSession& session, const std::string& path,
                                                    const std::string& class_id) {
  auto found = lookup(session, path, std::nullopt, class_id);
  if (!found) return found.error();
  if (!found.value()) {
    json params{{"path", path}};
    if (!class_id.empty()) params["classId"] = class_id;
    return not_loaded(std::move(params), "plugin is not loaded: " + path + class_suffix(class_id));
  }
  return *found.value();
}

Outcome<std::uint32_t> find_channel_plugin_index(EngineSession& session, std::uint32_t channel_id,
                                                 const std::string& path, const std::string& class_id) {
  auto found = lookup(session, path, channel_id, class_id);
  if (!found) return found.error();
  if (!found.value()) {
    json params{{"channelId", channel_id}, {"path", path}};
    if (!class_id.empty()) params["classId"] = class_id;
    return not_loaded(std::move(params), "plugin is not loaded on channel " + std::to_string(channel_id) + ": " + path +
                                             class_suffix(class_id));
  }
  return *found.value();
}

std::optional<AppError> allow_engine_foreground(EngineSession& session) { return session.ensure_started(); }

std::optional<std::string> trimmed_plugin_path(const std::string& path) {
  std::string trimmed(trim_white_space(path));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

json plugin_path_required() {
  return validation_error("error.validation.plugin_path_required", nullptr, "plugin path is required");
}

}  // namespace velmor::commands
