// plugin.state.get and plugin.state.set: a hosted plug-in's settings read out
// and given back (base64 of the component's and the controller's own bytes), so
// that whoever keeps a track's chain can bring the plug-in back as the user left
// it, in this engine or in a new one. Loads take the same two fields.
#include "commands/CommandSupport.h"
#include "plugins/Vst3PluginState.h"

namespace AUDIO_PROCESSING {

namespace {

std::string indexPayload(std::uint32_t index) { return "{\"index\":" + std::to_string(index) + "}"; }

CommandResult outOfRange() { return makeErrorResult("INVALID_ARGUMENT", "Plugin index is out of range", "{}"); }

std::optional<CommandResult> readSide(const CommandRequest& request, const char* field, std::string& bytes) {
  std::string text;
  if (!IPC::getStringField(request.payload, field, text)) {
    // Present but not a string is a caller's mistake; absent means nothing kept.
    std::string raw;
    if (IPC::getRawField(request.payload, field, raw) && raw != "null") {
      return invalid(std::string("payload.") + field + " must be a base64 string");
    }
    return std::nullopt;
  }
  std::optional<std::string> decoded = decodeBase64(text);
  if (!decoded) return invalid(std::string("payload.") + field + " is not base64");
  if (decoded->size() > kMaxPluginStateBytes) return invalid(std::string("payload.") + field + " is too large");
  bytes = std::move(*decoded);
  return std::nullopt;
}

}  // namespace

std::optional<CommandResult> readPluginState(const CommandRequest& request, Vst3PluginState& state) {
  if (auto refusal = readSide(request, "componentState", state.component)) return refusal;
  return readSide(request, "controllerState", state.controller);
}

CommandResult EngineRuntime::handlePluginStateGet(std::uint32_t index) {
  const char* command = "plugin.state.get";
  HostedPlugin* plugin = occupiedHostedPlugin(index);
  if (plugin == nullptr) return outOfRange();
  const std::shared_ptr<Vst3Processor> processor = plugin->processor;
  auto state = std::make_shared<Vst3PluginState>();
  std::string whyNot;
  // The copy is the task's own: a wait that ends early leaves the frame behind.
  const bool saved = pluginUiHost.runOnUiThreadBool(
      [processor, state] {
        Vst3PluginState read;
        if (!processor->isLoaded() || !processor->instance().saveState(read)) return false;
        *state = std::move(read);
        return true;
      },
      processor->label(), &whyNot);
  if (!saved) {
    const std::string reason = !whyNot.empty()            ? whyNot
                               : !processor->isLoaded() ? std::string("Plugin is not loaded")
                                                        : std::string("Plugin did not give its state");
    logCommand("warn", "plugin.state.get.fail", command,
               "{\"index\":" + std::to_string(index) + ",\"reason\":\"" + IPC::escapeJson(reason) + "\"}");
    return makeErrorResult("INTERNAL", reason, "{}");
  }
  logCommand("info", "plugin.state.get.done", command,
             "{\"index\":" + std::to_string(index) + ",\"componentBytes\":" + std::to_string(state->component.size()) +
                 ",\"controllerBytes\":" + std::to_string(state->controller.size()) + "}");
  return makeOkResult("{\"index\":" + std::to_string(index) + ",\"componentState\":\"" +
                      encodeBase64(state->component) + "\",\"controllerState\":\"" +
                      encodeBase64(state->controller) + "\"}");
}

CommandResult EngineRuntime::handlePluginStateSet(std::uint32_t index, Vst3PluginState state) {
  const char* command = "plugin.state.set";
  logCommand("info", "plugin.state.set.start", command, indexPayload(index));
  HostedPlugin* plugin = occupiedHostedPlugin(index);
  if (plugin == nullptr) return outOfRange();
  const std::shared_ptr<Vst3Processor> processor = plugin->processor;
  auto given = std::make_shared<Vst3PluginState>(std::move(state));
  std::string whyNot;
  const bool taken = pluginUiHost.runOnUiThreadBool(
      [processor, given] { return processor->isLoaded() && processor->instance().restoreState(*given); },
      processor->label(), &whyNot);
  if (!taken) {
    const std::string reason = !whyNot.empty()            ? whyNot
                               : !processor->isLoaded() ? std::string("Plugin is not loaded")
                                                        : std::string("Plugin refused the state");
    logCommand("warn", "plugin.state.set.fail", command,
               "{\"index\":" + std::to_string(index) + ",\"reason\":\"" + IPC::escapeJson(reason) + "\"}");
    return makeErrorResult("INTERNAL", reason, "{}");
  }
  logCommand("info", "plugin.state.set.done", command, indexPayload(index));
  return makeOkResult("{}");
}

}  // namespace AUDIO_PROCESSING
