#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The desktop application's two logs in its log folder: the free-text start-up
// log init.log and the IPC log desktop_IPC.jsonl (one JSON object per line).
// No writer ever reports a failure.
namespace velmor {

// The preferred log folder: $XDG_DATA_HOME/com.velmor.app/logs (XDG_DATA_HOME
// defaulting to ~/.local/share). Empty when no home folder is known.
std::string default_app_log_dir();
// <per-user temporary folder>/velmor/logs.
std::string fallback_log_dir();

// Fixes the log folder once per process (the preferred folder, else the
// fallback) and creates it; a second call changes nothing.
void init_log_dir(const std::optional<std::string>& preferred);
// The folder fixed by init_log_dir, or the fallback while none is fixed.
std::string log_dir();

void append_init_log(std::string_view text);
void log_ipc_event(std::string_view level, std::string_view event, std::string_view command,
                   const nlohmann::json& payload);

// JSON string body; every control character is escaped.
std::string json_escape(std::string_view text);
// Local time, RFC 3339 with milliseconds; "Z" when the local offset is zero.
std::string log_timestamp();
std::string format_log_timestamp(const std::tm& local, int milliseconds, long utc_offset_seconds);
// "ThreadId(<n>)", n unique within the process and counting from 1.
std::string current_thread_identity();

}  // namespace velmor
