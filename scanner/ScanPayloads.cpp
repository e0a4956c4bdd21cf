#include "ScanPayloads.h"

#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace SCANNER {
namespace {

std::string idField(std::uint64_t scanId) { return "{\"scanId\":" + std::to_string(scanId); }

}  // namespace

std::string quoted(const std::string& text) { return "\"" + IPC::escapeJson(text) + "\""; }

std::string pathArray(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ",";
    out += quoted(paths[i]);
  }
  return out + "]";
}

std::string targetsPayload(std::uint64_t scanId, std::size_t count, bool includeDefault) {
  return idField(scanId) + ",\"count\":" + std::to_string(count) +
         ",\"includeDefault\":" + (includeDefault ? "true" : "false") + "}";
}

std::string rootsPayload(std::uint64_t scanId, std::size_t roots) {
  return idField(scanId) + ",\"roots\":" + std::to_string(roots) + "}";
}

std::string progressPayload(std::uint64_t scanId, std::int32_t scanned, const std::string& path) {
  return idField(scanId) + ",\"scanned\":" + std::to_string(scanned) + ",\"path\":" + quoted(path) + "}";
}

std::string warningPayload(std::uint64_t scanId, const std::string& path, const std::string& message) {
  return idField(scanId) + ",\"path\":" + quoted(path) + ",\"message\":" + quoted(message) + "}";
}

std::string refusedFolderPayload(std::uint64_t scanId, const std::string& folder, const std::string& reason) {
  return idField(scanId) + ",\"folder\":" + quoted(folder) + ",\"reason\":" + quoted(reason) + "}";
}

std::string modulePayload(std::uint64_t scanId, const std::string& path) {
  return idField(scanId) + ",\"path\":" + quoted(path) + "}";
}

std::string discoveredPayload(std::uint64_t scanId, const VST_SCAN::PluginDescription& d) {
  return idField(scanId) + ",\"format\":" + quoted(d.format) + ",\"identifier\":" + quoted(d.identifier) +
         ",\"path\":" + quoted(d.path) + ",\"name\":" + quoted(d.name) + ",\"category\":" + quoted(d.category) +
         ",\"vendor\":" + quoted(d.vendor) + ",\"pluginCategory\":" + quoted(d.pluginCategory) +
         ",\"subCategories\":" + quoted(d.subCategories) + "}";
}

std::string endPayload(std::uint64_t scanId, std::int32_t total, std::int32_t unique) {
  return idField(scanId) + ",\"total\":" + std::to_string(total) + ",\"unique\":" + std::to_string(unique) + "}";
}

std::string failedPayload(std::uint64_t scanId, const std::string& message) {
  return idField(scanId) + ",\"message\":" + quoted(message) +
         ",\"error\":{\"code\":\"INTERNAL\",\"type\":\"INTERNAL\",\"i18n_key\":\"error.scan.failed\","
         "\"i18n_params\":{},\"technical_message\":" +
         quoted(message) + ",\"severity\":\"error\"}}";
}

std::string exceptionPayload(std::uint64_t scanId, const std::string& message) {
  return idField(scanId) + ",\"message\":" + quoted(message) + "}";
}

std::string logMirrorPayload(const std::string& level, const std::string& event, const std::string& command,
                             const std::string& payload) {
  return "{\"ts\":" + quoted(IPC::logTimestamp()) + ",\"thread\":" + std::to_string(IPC::currentThreadId()) +
         ",\"level\":" + quoted(level) + ",\"event\":" + quoted(event) + ",\"command\":" + quoted(command) +
         ",\"payload\":" + payload + "}";
}

}  // namespace SCANNER
