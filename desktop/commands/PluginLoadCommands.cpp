#include <filesystem>
#include <memory>

#include "commands/Commands.h"
#include "commands/PluginLoadHealth.h"
#include "commands/PluginLoadJob.h"
#include "commands/PluginLookup.h"
#include "commands/PluginUiSize.h"
#include "logs/DesktopLog.h"

// The three commands that bring a plug-in into the engine. They run on the task
// runtime, never on the main thread: a load can take many seconds, during which
// the engine state lock is free between polls. The plug-in load gate lets one
// load of the desktop run at a time; it is always taken before the engine state
// lock, never while holding it.
namespace velmor::commands {
namespace {

using nlohmann::json;
using Gate = std::shared_ptr<PoisonLock::Guard>;

// The engine loads a module from whatever path it is given; a relative one would
// be resolved against the engine's working folder, not anything the user chose.
std::optional<json> not_absolute(const std::string& path) {
  if (std::filesystem::path(path).is_absolute()) return std::nullopt;
  return validation_error("error.validation.plugin_path_not_absolute", {{"path", path}},
                          "plugin path must be absolute: " + path);
}

// The blocking part of a command: a failure that escapes it is the command's
// internal error, and a lock it held on the way out is broken.
template <class Work>
json run_blocking(const char* what, Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return internal_error(std::string(what) + e.what());
  } catch (...) {
    return internal_error(std::string(what) + "unknown failure");
  }
}

// A load that waited for the gate while the application began to exit asks the
// engine nothing.
Outcome<Gate> take_gate(EngineManager& engine, const std::string& path, const LoadClock& clock) {
  auto gate = engine.lock_load_gate();
  if (!gate) return gate.error();
  if (clock.stopping()) return load_stopped_at_exit(path);
  return std::make_shared<PoisonLock::Guard>(std::move(*gate));
}

void record_caches(const CommandServices& services, const std::string& path, const std::string& asked_class,
                   const json& record) {
  if (!record.is_object()) return;
  if (services.categories) {
    // The path alone answers for the class a load without a class id makes; every load keeps
    // its category under the class the engine made as well.
    const json pluginCategory = record.value("pluginCategory", json());
    if (asked_class.empty()) services.categories->record_if_string(path, pluginCategory);
    const json class_id = record.value("classId", json());
    if (class_id.is_string() && !class_id.get<std::string>().empty()) {
      services.categories->record_if_string(scan::plugin_class_key(path, class_id.get<std::string>()), pluginCategory);
    }
  }
  // A load that learnt no vendor keeps the one the scan found.
  const json vendor = record.value("vendor", json());
  if (services.vendors && vendor.is_string() && !vendor.get<std::string>().empty()) {
    services.vendors->record(path, vendor.get<std::string>());
  }
}

// A load given up on at its deadline: the page has its time-out answer, and the
// task goes on following the job with the gate still held.
AfterReply collect_later(EngineManager& engine, const LoadJob& job, const std::string& path, const LoadClock& clock,
                         Gate gate) {
  return [&engine, job, path, clock, gate = std::move(gate)] {
    try {
      collect_abandoned_load(engine, job, path, clock);
    } catch (const std::exception& e) {
      log_ipc_event("error", "plugin.load.late.failed", "engine.plugin", {{"path", path}, {"error", e.what()}});
    }
  };
}

// Loads under the gate the caller holds; a load that timed out leaves its
// collection to `after`, keeping the gate for it.
Outcome<json> load_holding(EngineManager& engine, const std::string& path, std::optional<std::uint32_t> channel,
                           const CommandServices& services, Gate& gate, AfterReply& after,
                           const std::string& class_id = {}, const json& state = nullptr) {
  LoadAttempt attempt = load_plugin_on_fit_engine(engine, path, channel, services.load_clock, class_id, state);
  if (attempt.abandoned_job) after = collect_later(engine, *attempt.abandoned_job, path, services.load_clock, gate);
  return std::move(attempt.result);
}

}  // namespace

json load_channel_plugin(const CommandArgs& args, const CommandServices& services, AfterReply& after) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::string given = args.string("path");
  const std::uint32_t channel = args.u32("channelId");
  // The class of a module with several; none named: the engine's default class.
  const std::string class_id = args.optional_string("classId").value_or("");
  const auto path = trimmed_plugin_path(given);
  if (!path) return plugin_path_required();
  if (auto refused = not_absolute(*path)) return *refused;
  // The plug-in's settings as the track's chain kept them; the engine checks the text.
  json state = nullptr;
  for (const char* side : {"componentState", "controllerState"}) {
    if (auto text = args.optional_string(side); text && !text->empty()) {
      if (!state.is_object()) state = json::object();
      state[side] = std::move(*text);
    }
  }
  return run_blocking("plugin load task failed: ", [&] {
    auto gate = take_gate(engine, *path, services.load_clock);
    if (!gate) return error_response(gate.error());
    auto record = load_holding(engine, *path, channel, services, *gate, after, class_id, state);
    gate->reset();
    if (!record) return error_response(record.error());
    record_caches(services, *path, class_id, *record);
    return success_response(*record);
  });
}

json add_instrument_plugin(const CommandArgs& args, const CommandServices& services, AfterReply& after) {
  auto& engine = args.state(services.engine, "engineManager");
  const auto path = trimmed_plugin_path(args.string("path"));
  const std::string class_id = args.optional_string("classId").value_or("");
  if (!path) return plugin_path_required();
  if (auto refused = not_absolute(*path)) return *refused;
  return run_blocking("plugin load task failed: ", [&] {
    auto gate = take_gate(engine, *path, services.load_clock);
    if (!gate) return error_response(gate.error());
    bool hosted = false;
    {
      auto session = engine.lock_state();
      if (!session) return error_response(session.error());
      // Another class of the same module is another plug-in: it is loaded beside it.
      hosted = find_instrument_plugin_index(*session, *path, class_id).ok();
    }
    if (hosted) {
      log_ipc_event("info", "plugin.add.already_loaded", "engine.plugin", {{"path", *path}});
      return success_response(json::object());
    }
    // Any failed lookup, not only a missing plug-in, leads to a load.
    auto record = load_holding(engine, *path, std::nullopt, services, *gate, after, class_id);
    gate->reset();
    if (!record) return error_response(record.error());
    record_caches(services, *path, class_id, *record);
    return success_response(json::object());
  });
}

json open_instrument_plugin_ui(const CommandArgs& args, const CommandServices& services, AfterReply& after) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::string given = args.string("path");
  const UiPlacement placement = ui_placement(args);
  const std::string class_id = args.optional_string("classId").value_or("");
  const auto path = trimmed_plugin_path(given);
  if (!path) return plugin_path_required();
  if (auto refused = not_absolute(*path)) return *refused;
  return run_blocking("plugin ui task failed: ", [&] {
    if (services.load_clock.stopping()) return error_response(load_stopped_at_exit(*path));
    std::optional<EngineSession> session;
    auto locked = engine.lock_state();
    if (!locked) return error_response(locked.error());
    session.emplace(std::move(*locked));
    if (auto failed = allow_engine_foreground(*session)) return error_response(*failed);
    auto index = find_instrument_plugin_index(*session, *path, class_id);
    if (!index && index.error().type != ErrorType::NotFound) return error_response(index.error());
    if (!index) {
      // The gate is never waited for with the state lock held; another command
      // may have loaded the plug-in meanwhile, hence the second look.
      session.reset();
      auto gate = take_gate(engine, *path, services.load_clock);
      if (!gate) return error_response(gate.error());
      bool hosted = false;
      {
        auto again = engine.lock_state();
        if (!again) return error_response(again.error());
        hosted = find_instrument_plugin_index(*again, *path, class_id).ok();
      }
      if (!hosted) {
        auto record = load_holding(engine, *path, std::nullopt, services, *gate, after, class_id);
        if (!record) return error_response(record.error());
      }
      gate->reset();
      auto third = engine.lock_state();
      if (!third) return error_response(third.error());
      session.emplace(std::move(*third));
      index = find_instrument_plugin_index(*session, *path, class_id);
      if (!index) return error_response(index.error());
    }
    auto reply = session->request("plugin.ui.open", "control", ui_open_payload(*index, placement));
    if (reply) return success_response(ui_size(*reply));
    // The editor's own thread is the one loads run on: the next load needs a new engine.
    if (auto why = plugin_health::ui_thread_stuck_reason(reply.error())) session->mark_ui_thread_stuck(std::move(*why));
    return error_response(reply.error());
  });
}

}  // namespace velmor::commands
