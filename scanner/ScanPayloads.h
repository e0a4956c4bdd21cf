#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/PluginDescription.h"

// The compact JSON payloads of the scanner's replies, events and log records,
// keys in their fixed order, every string through IPC::escapeJson.
namespace SCANNER {

std::string quoted(const std::string& text);
std::string pathArray(const std::vector<std::string>& paths);

std::string targetsPayload(std::uint64_t scanId, std::size_t count, bool includeDefault);
std::string rootsPayload(std::uint64_t scanId, std::size_t roots);
std::string progressPayload(std::uint64_t scanId, std::int32_t scanned, const std::string& path);
std::string warningPayload(std::uint64_t scanId, const std::string& path, const std::string& message);
std::string refusedFolderPayload(std::uint64_t scanId, const std::string& folder, const std::string& reason);
std::string modulePayload(std::uint64_t scanId, const std::string& path);
std::string discoveredPayload(std::uint64_t scanId, const VST_SCAN::PluginDescription& d);
std::string endPayload(std::uint64_t scanId, std::int32_t total, std::int32_t unique);
std::string failedPayload(std::uint64_t scanId, const std::string& message);
std::string exceptionPayload(std::uint64_t scanId, const std::string& message);
// The scan.log event's copy of one log record.
std::string logMirrorPayload(const std::string& level, const std::string& event, const std::string& command,
                             const std::string& payload);

}  // namespace SCANNER
