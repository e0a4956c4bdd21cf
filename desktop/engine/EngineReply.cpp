#include "engine/EngineReply.h"

#include <array>

#include "engine/EngineErrors.h"

namespace velmor {
namespace {

// The code points with the Unicode White_Space property beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  if (ascii_space(text.front())) return 1;
  for (const auto s : kWideSpaces) {
    if (text.substr(0, s.size()) == s) return s.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  if (text.empty()) return 0;
  if (ascii_space(text.back())) return 1;
  for (const auto s : kWideSpaces) {
    if (text.size() >= s.size() && text.substr(text.size() - s.size()) == s) return s.size();
  }
  return 0;
}

}  // namespace

nlohmann::json engine_request_object(std::string_view command, std::string_view cls, std::string_view id,
                                     const nlohmann::json& payload) {
  return nlohmann::json{{"class", cls}, {"cmd", command}, {"id", id}, {"payload", payload}, {"type", "request"}};
}

std::string engine_request_text(const nlohmann::json& request) {
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view trim_unicode_space(std::string_view text) {
  while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::optional<nlohmann::json> match_engine_reply(std::string_view line, std::string_view id) {
  nlohmann::json value = nlohmann::json::parse(trim_unicode_space(line), nullptr, false);
  if (!value.is_object()) return std::nullopt;  // a parse failure is `discarded`, no object either
  const auto type = value.find("type");
  const auto got = value.find("id");
  if (type == value.end() || *type != "response" || got == value.end() || !got->is_string() || *got != id) {
    return std::nullopt;
  }
  return value;
}

Outcome<nlohmann::json> engine_reply_outcome(const nlohmann::json& reply, std::string_view command) {
  const auto ok = reply.find("ok");
  if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
    const auto payload = reply.find("payload");
    return payload == reply.end() ? nlohmann::json::object() : *payload;
  }
  if (const auto error = reply.find("error"); error != reply.end()) {
    return app_error_from_sidecar(*error, Sidecar::Engine);
  }
  return engine_error(EngineFailure::UnknownError, command, {});
}

}  // namespace velmor
