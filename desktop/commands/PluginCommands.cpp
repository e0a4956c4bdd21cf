#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/PluginLookup.h"
#include "commands/PluginUiSize.h"
#include "commands/WhiteSpace.h"

// Commands on plug-ins the engine already hosts, and the two caches. Each one
// that acts on a single plug-in finds its slot index and uses it under one hold
// of the engine state lock, so no other command's request falls in between.
namespace velmor::commands {
namespace {

using nlohmann::json;

// Path to vendor or category as the loads and scans recorded it: exact and
// case-sensitive, white space around the asked path aside.
json cached(const velmor::scan::PluginPathCache& cache, const std::string& path) {
  auto value = cache.lookup(path);
  return value ? json(*value) : json(nullptr);
}

// Drops the engine's payload: these commands answer an empty object.
json empty_or_error(const Outcome<json>& reply) {
  return reply ? success_response(json::object()) : error_response(reply.error());
}

const char* switch_command(bool enabled) { return enabled ? "plugin.enable" : "plugin.disable"; }

// The class of a module with several that the page's chain entry names; none:
// whichever class of the module is hosted.
std::string class_of(const CommandArgs& args) {
  return std::string(trim_white_space(args.optional_string("classId").value_or("")));
}

}  // namespace

json get_plugin_diagnostics(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "plugin.diagnostics", "control", json::object());
}

json close_instrument_plugin_ui(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  return with_engine(engine, [](EngineSession& s) {
    if (auto failed = allow_engine_foreground(s)) return error_response(*failed);
    return empty_or_error(s.request("plugin.ui.close", "control", json::object()));
  });
}

json remove_instrument_plugin(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const auto path = trimmed_plugin_path(args.string("path"));
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    if (auto failed = allow_engine_foreground(s)) return error_response(*failed);
    auto index = find_instrument_plugin_index(s, *path, class_id);
    // Gone already is what the caller wanted.
    if (!index)
      return index.error().type == ErrorType::NotFound ? success_response(json::object())
                                                       : error_response(index.error());
    return empty_or_error(s.request("plugin.remove", "control", {{"index", *index}}));
  });
}

json set_instrument_plugin_enabled(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::string given = args.string("path");
  const bool enabled = args.boolean("enabled");
  const auto path = trimmed_plugin_path(given);
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    auto index = find_instrument_plugin_index(s, *path, class_id);
    if (!index) return error_response(index.error());
    return empty_or_error(s.request(switch_command(enabled), "control", {{"index", *index}}));
  });
}

json focus_instrument_plugin_ui(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const auto path = trimmed_plugin_path(args.string("path"));
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    auto index = find_instrument_plugin_index(s, *path, class_id);
    if (!index) return error_response(index.error());
    return empty_or_error(s.request("plugin.ui.focus", "control", {{"index", *index}}));
  });
}

json remove_channel_plugin(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const auto path = trimmed_plugin_path(args.string("path"));
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    auto index = find_channel_plugin_index(s, channel, *path, class_id);
    if (!index)
      return index.error().type == ErrorType::NotFound ? success_response(json::object())
                                                       : error_response(index.error());
    return empty_or_error(s.request("plugin.remove", "control", {{"index", *index}}));
  });
}

json set_channel_plugin_enabled(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const std::string given = args.string("path");
  const bool enabled = args.boolean("enabled");
  const auto path = trimmed_plugin_path(given);
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    auto index = find_channel_plugin_index(s, channel, *path, class_id);
    if (!index) return error_response(index.error());
    return empty_or_error(s.request(switch_command(enabled), "control", {{"index", *index}}));
  });
}

json get_channel_plugin_state(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const auto path = trimmed_plugin_path(args.string("path"));
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    auto index = find_channel_plugin_index(s, channel, *path, class_id);
    if (!index) return error_response(index.error());
    auto reply = s.request("plugin.state.get", "control", {{"index", *index}});
    if (!reply) return error_response(reply.error());
    return success_response({{"componentState", reply->value("componentState", "")},
                             {"controllerState", reply->value("controllerState", "")}});
  });
}

json open_channel_plugin_ui(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const std::string given = args.string("path");
  const UiPlacement placement = ui_placement(args);
  const auto path = trimmed_plugin_path(given);
  const std::string class_id = class_of(args);
  if (!path) return plugin_path_required();
  return with_engine(engine, [&](EngineSession& s) {
    if (auto failed = allow_engine_foreground(s)) return error_response(*failed);
    auto index = find_channel_plugin_index(s, channel, *path, class_id);
    if (!index) return error_response(index.error());
    auto reply = s.request("plugin.ui.open", "control", ui_open_payload(*index, placement));
    return reply ? success_response(ui_size(*reply)) : error_response(reply.error());
  });
}

json get_plugin_vendor(const CommandArgs& args, const CommandServices& services) {
  auto& cache = args.state(services.vendors, "pluginVendorCache");
  return success_response({{"vendor", cached(cache, args.string("path"))}});
}

// With a class id, that class's category where a scan or load gave it, else the
// module's.
json get_plugin_category(const CommandArgs& args, const CommandServices& services) {
  auto& cache = args.state(services.categories, "pluginCategoryCache");
  const std::string path = args.string("path");
  if (const auto class_id = args.optional_string("classId"); class_id && !class_id->empty()) {
    if (auto value = cache.lookup(scan::plugin_class_key(path, *class_id)))
      return success_response({{"category", *value}});
  }
  return success_response({{"category", cached(cache, path)}});
}

}  // namespace velmor::commands
