#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/EngineManager.h"

// From the path the page knows a hosted plug-in by to the slot index the engine
// addresses it with. Every lookup asks the engine afresh (plugin.diagnostics):
// an index is good only for the request that follows it under the same hold of
// the engine state lock.
namespace velmor::commands {

// The first hosted plug-in whose path equals `path` up to ASCII letter case, on
// a live-input channel (channel.list is asked only when the path is hosted at
// all); VST_404 when there is none. A `class_id` given (32 hex digits, either
// case, in the form the scanner writes or the older one caches kept) must name
// the hosted class too: two classes of one module are two plug-ins. None given:
// any class of the module.
Outcome<std::uint32_t> find_instrument_plugin_index(EngineSession& session, const std::string& path,
                                                    const std::string& class_id = {});
// The same among the plug-ins hosted on `channel_id`.
Outcome<std::uint32_t> find_channel_plugin_index(EngineSession& session, std::uint32_t channel_id,
                                                 const std::string& path, const std::string& class_id = {});

// Starts the engine when needed so that it may raise its editor windows. X11 has
// no foreground permission to hand on, so starting it is all there is to do.
std::optional<AppError> allow_engine_foreground(EngineSession& session);

// The page's path without white space at its ends; none when nothing is left.
std::optional<std::string> trimmed_plugin_path(const std::string& path);
// VAL_001 "plugin path is required".
nlohmann::json plugin_path_required();

}  // namespace velmor::commands
