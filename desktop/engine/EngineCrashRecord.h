#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

// What an engine that died of a fault inside a plug-in wrote about it: its last
// record in the engine log, "plugin.process.crash", names the plug-in.
namespace velmor {

// The payload of the last "plugin.process.crash" record written to `log` from
// byte `from` on (from the start when the file is shorter than that: it was
// begun anew). At most the last MiB of that stretch is read. None without one,
// or when the file cannot be read.
std::optional<nlohmann::json> crashed_plugin_record(const std::filesystem::path& log, std::uintmax_t from);

}  // namespace velmor
