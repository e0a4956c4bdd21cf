// plugin.ui.open, plugin.ui.focus and plugin.ui.close: the editor windows of
// hosted plug-ins. The payload is read on the request thread, the body runs on
// the control thread and waits there for the plug-in UI thread.
#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

std::string failPayload(std::uint32_t index, const std::string& reason) {
  return "{\"index\":" + std::to_string(index) + ",\"reason\":\"" + IPC::escapeJson(reason) + "\"}";
}

// A key that is absent or not a plain unsigned number takes its default.
std::int32_t readSigned(const CommandRequest& request, const char* name, std::int32_t fallback) {
  std::uint32_t value = 0;
  return IPC::getUintField(request.payload, name, value) ? static_cast<std::int32_t>(value) : fallback;
}

std::string reasonOr(const PluginUiHost& host, const char* whenEmpty) {
  const std::string words = host.lastError();
  return words.empty() ? std::string(whenEmpty) : words;
}

}  // namespace

CommandResult EngineRuntime::handlePluginUiOpen(const CommandRequest& request) {
  const auto index = static_cast<std::uint32_t>(readSigned(request, "index", 0));
  const std::int32_t x = readSigned(request, "x", -1);
  const std::int32_t y = readSigned(request, "y", -1);
  const std::int32_t panelWidth = readSigned(request, "panel_width", 0);
  const std::int32_t panelHeight = readSigned(request, "panel_height", 0);
  std::string title;
  IPC::getStringField(request.payload, "title", title);
  return executeOnControl([=, this]() -> CommandResult {
    const char* command = "plugin.ui.open";
    logCommand("info", "plugin.ui.open.start", command,
               "{\"index\":" + std::to_string(index) + ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                   ",\"panelWidth\":" + std::to_string(panelWidth) + ",\"panelHeight\":" + std::to_string(panelHeight) +
                   "}");
    HostedPlugin* plugin = occupiedHostedPlugin(index);
    if (plugin == nullptr) return makeErrorResult("INVALID_ARGUMENT", "Plugin index is out of range", "{}");
    // Held for the call: a remove cannot free what the UI thread is opening.
    const std::shared_ptr<Vst3Processor> processor = plugin->processor;
    int width = 0;
    int height = 0;
    if (!pluginUiHost.openEditor(*processor, x, y, title, panelWidth, panelHeight, &width, &height)) {
      const std::string reason = reasonOr(pluginUiHost, "Failed to open plugin UI");
      logCommand("error", "plugin.ui.open.fail", command, failPayload(index, reason));
      return makeErrorResult("INTERNAL", reason, "{}");
    }
    logCommand("info", "plugin.ui.open.done", command,
               "{\"index\":" + std::to_string(index) + ",\"width\":" + std::to_string(width) +
                   ",\"height\":" + std::to_string(height) + "}");
    return makeOkResult("{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}");
  });
}

CommandResult EngineRuntime::handlePluginUiFocus(const CommandRequest& request) {
  std::uint32_t index = 0;
  if (!IPC::getUintField(request.payload, "index", index)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.index is required", "{}");
  }
  return executeOnControl([this, index]() -> CommandResult {
    const char* command = "plugin.ui.focus";
    const std::string indexPayload = "{\"index\":" + std::to_string(index) + "}";
    logCommand("info", "plugin.ui.focus.start", command, indexPayload);
    HostedPlugin* plugin = occupiedHostedPlugin(index);
    if (plugin == nullptr) return makeErrorResult("INVALID_ARGUMENT", "Plugin index is out of range", "{}");
    const std::shared_ptr<Vst3Processor> processor = plugin->processor;
    std::string notTried;
    if (!pluginUiHost.focusEditorForProcessor(*processor, &notTried)) {
      // Only a window that is not open is NOT_FOUND; a UI thread that could not
      // look (stuck, not running, not answering) is INTERNAL, as for open and close.
      const std::string reason = notTried.empty() ? reasonOr(pluginUiHost, "Plugin UI is not open") : notTried;
      logCommand("error", "plugin.ui.focus.fail", command, failPayload(index, reason));
      return makeErrorResult(notTried.empty() ? "NOT_FOUND" : "INTERNAL", reason, "{}");
    }
    logCommand("info", "plugin.ui.focus.done", command, indexPayload);
    return makeOkResult("{}");
  });
}

CommandResult EngineRuntime::handlePluginUiClose() {
  logCommand("info", "plugin.ui.close.start", "plugin.ui.close", "{}");
  // A close that did not happen (the UI thread stuck, or not answering in time) says so.
  if (!pluginUiHost.closeEditor()) {
    const std::string reason = reasonOr(pluginUiHost, "Plugin UI thread is not running");
    logCommand("error", "plugin.ui.close.fail", "plugin.ui.close", "{\"reason\":\"" + IPC::escapeJson(reason) + "\"}");
    return makeErrorResult("INTERNAL", reason, "{}");
  }
  logCommand("info", "plugin.ui.close.done", "plugin.ui.close", "{}");
  return makeOkResult("{}");
}

}  // namespace AUDIO_PROCESSING
