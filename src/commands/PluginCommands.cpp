#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/WhiteSpace.h"

// Plug-in chains, loading and the two caches. The slot lookups and the loading
// jobs are not part of this build yet: those commands read and check their
// arguments, then answer that plug-in hosting is unavailable.
namespace velmor::commands {
namespace {

using nlohmann::json;

// The trimmed path, or none for one that is blank.
std::optional<std::string> checked_path(const std::string& path) {
  std::string trimmed(trim_white_space(path));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

json path_required() {
  return validation_error("error.validation.plugin_path_required", nullptr, "plugin path is required");
}

json unavailable() { return internal_error("plug-in hosting is not available in this build"); }

json after_path_check(const std::string& path) { return checked_path(path) ? unavailable() : path_required(); }

struct Placement {
  std::optional<std::int32_t> x, y, width, height;
};
Placement placement(const CommandArgs& args) {
  Placement p;
  p.x = args.optional_i32("x");
  p.y = args.optional_i32("y");
  p.width = args.optional_i32("panelWidth");
  p.height = args.optional_i32("panelHeight");
  return p;
}

// Path to vendor or category as the loads and scans recorded it: exact and
// case-sensitive, white space around the asked path aside.
json cached(const velmor::scan::PluginPathCache& cache, const std::string& path) {
  auto value = cache.lookup(path);
  return value ? json(*value) : json(nullptr);
}

}  // namespace

json get_plugin_diagnostics(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "plugin.diagnostics", "control", json::object());
}

json close_instrument_plugin_ui(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  return with_engine(engine, [](EngineSession& s) {
    // On Linux the engine may raise its own editor windows; starting it is all
    // that letting it to the foreground takes.
    if (auto failed = s.ensure_started()) return error_response(*failed);
    auto reply = s.request("plugin.ui.close", "control", json::object());
    return reply ? success_response(json::object()) : error_response(reply.error());
  });
}

json remove_instrument_plugin(const CommandArgs& args, const CommandServices& services) {
  args.state(services.engine, "engineManager");
  return after_path_check(args.string("path"));
}

json set_instrument_plugin_enabled(const CommandArgs& args, const CommandServices& services) {
  args.state(services.engine, "engineManager");
  const std::string path = args.string("path");
  args.boolean("enabled");
  return after_path_check(path);
}

json focus_instrument_plugin_ui(const CommandArgs& args, const CommandServices& services) {
  args.state(services.engine, "engineManager");
  return after_path_check(args.string("path"));
}

json remove_channel_plugin(const CommandArgs& args, const CommandServices& services) {
  args.state(services.engine, "engineManager");
  args.u32("channelId");
  return after_path_check(args.string("path"));
}

json set_channel_plugin_enabled(const CommandArgs& args, const CommandServices& services) {
  args.state(services.engine, "engineManager");
  args.u32("channelId");
  const std::string path = args.string("path");
  args.boolean("enabled");
  return after_path_check(path);
}

json open_channel_plugin_ui(const CommandArgs& args, const CommandServices& services) {
  args.state(services.engine, "engineManager");
  args.u32("channelId");
  const std::string path = args.string("path");
  args.optional_string("name");
  placement(args);
  return after_path_check(path);
}

json get_plugin_vendor(const CommandArgs& args, const CommandServices& services) {
  auto& cache = args.state(services.vendors, "pluginVendorCache");
  return success_response({{"vendor", cached(cache, args.string("path"))}});
}

json get_plugin_category(const CommandArgs& args, const CommandServices& services) {
  auto& cache = args.state(services.categories, "pluginCategoryCache");
  return success_response({{"category", cached(cache, args.string("path"))}});
}

json load_channel_plugin(const CommandArgs& args, const CommandServices&) {
  args.u32("channelId");
  return after_path_check(args.string("path"));
}

json add_instrument_plugin(const CommandArgs& args, const CommandServices&) {
  return after_path_check(args.string("path"));
}

json open_instrument_plugin_ui(const CommandArgs& args, const CommandServices&) {
  const std::string path = args.string("path");
  args.optional_string("name");
  placement(args);
  return after_path_check(path);
}

}  // namespace velmor::commands
