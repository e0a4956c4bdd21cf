#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "errors/Outcome.h"

// The two sides of one engine exchange as the desktop sees them: the request
// line it writes and the reply line it takes for the answer.
namespace velmor {

// {"class","cmd","id","payload","type":"request"}; nlohmann's objects keep their
// names in byte order, which is the order the engine's lines use.
nlohmann::json engine_request_object(std::string_view command, std::string_view cls, std::string_view id,
                                     const nlohmann::json& payload);
// The compact text of a request object, without the line feed. Strings that are
// not UTF-8 cannot come out as a line the engine rejects: they are repaired.
std::string engine_request_text(const nlohmann::json& request);

// Removes Unicode white space at both ends (a carriage return before the line feed among it).
std::string_view trim_unicode_space(std::string_view text);

// The reply for request `id` when `line` is one: a JSON object whose `type` is
// "response" and whose `id` is `id`. Anything else (empty, not JSON, an event, a
// reply to another request) is no reply.
std::optional<nlohmann::json> match_engine_reply(std::string_view line, std::string_view id);

// The reply's payload ({} without one) when `ok` is true; otherwise the engine's
// error as an AppError, or "engine returned unknown error" without one.
Outcome<nlohmann::json> engine_reply_outcome(const nlohmann::json& reply, std::string_view command);

}  // namespace velmor
