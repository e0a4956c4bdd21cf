#include "commands/PluginLoadJob.h"

#include "commands/CommandLimits.h"
#include "commands/PluginLoadHealth.h"
#include "engine/EngineErrors.h"
#include "logs/DesktopLog.h"
#include "os/StopWait.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

// One exchange under a hold of its own, with what it saw of the engine.
struct Exchanged {
  Outcome<json> reply;
  bool locked = false;
  std::uint64_t generation = 0;  // of the engine held after the exchange
  bool held = false;
};

Exchanged exchange(EngineManager& engine, const char* command, const json& payload) {
  auto session = engine.lock_state();
  if (!session) return {session.error()};
  Outcome<json> reply = session->request(command, "control", payload);
  return {std::move(reply), true, session->generation(), session->engine_held()};
}

// Whether the engine that took the job has gone: a newer one answered, or the
// exchange found it gone (closed output, no longer reading, no longer running).
// One that the desktop stopped for not answering in time has not ended by itself.
bool engine_ended(const Exchanged& x, const LoadJob& job) {
  if (!x.locked) return false;
  if (x.generation != job.generation) return true;
  if (x.reply || x.held) return false;
  return !is_engine_failure(x.reply.error(), EngineFailure::TimedOut);
}

AppError ended_while_loading(const std::string& path, const LoadJob& job) {
  log_ipc_event("error", "plugin.load.engine_ended", "engine.plugin", {{"path", path}, {"jobId", job.id}});
  return AppError{ErrorType::AudioEngine,
                  "AUD_001",
                  "error.audio.engine.ended_during_plugin_load",
                  json{{"path", path}},
                  "audio engine ended while loading plugin: " + path,
                  Severity::Error,
                  {}};
}

// Notes a stuck UI thread on the engine that took the job, never on a newer one.
void note_ui_thread_stuck(EngineManager& engine, const LoadJob& job, std::string reason) {
  auto session = engine.lock_state();
  if (session && session->generation() == job.generation) session->mark_ui_thread_stuck(std::move(reason));
}

void note_if_stuck(EngineManager& engine, const LoadJob& job, const Outcome<json>& result,
                   std::chrono::steady_clock::time_point seen_ended) {
  if (result) return;
  if (auto why = plugin_health::ui_thread_stuck_reason(result.error(), seen_ended - job.sent_at)) {
    note_ui_thread_stuck(engine, job, std::move(*why));
  }
}

bool is_final(const json& status) {
  if (!status.is_object()) return false;
  const auto state = status.find("state");
  return state != status.end() && (*state == "succeeded" || *state == "failed");
}

AppError no_job_id() {
  return AppError{ErrorType::AudioEngine,
                  "AUD_001",
                  "error.audio.engine.operation_failed",
                  json{{"cmd", "plugin.load.begin"}},
                  "plugin.load.begin returned no jobId",
                  Severity::Error,
                  {}};
}

AppError timed_out(const std::string& path) {
  return AppError{
      ErrorType::AudioEngine,
      "AUD_001",
      "error.audio.engine.plugin_load_timeout",
      json{{"path", path}},
      "plugin load did not finish within " + std::to_string(limits::kPluginLoadDeadline.count()) + "s: " + path,
      Severity::Error,
      {}};
}

std::optional<std::uint64_t> job_id(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("jobId");
  if (it == reply.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Restarts the engine when its plug-in UI thread is known stuck. Empty when the
// engine is fit to load (or was made so).
std::optional<AppError> restart_if_ui_thread_stuck(EngineManager& engine, const std::string& path) {
  auto session = engine.lock_state();
  if (!session) return session.error();
  const std::optional<std::string>& stuck = session->state().ui_thread_stuck;
  if (!stuck || !session->engine_held()) return std::nullopt;
  log_ipc_event("warn", "plugin.load.engine_restart", "engine.plugin", {{"path", path}, {"reason", *stuck}});
  return session->restart("plugin_ui_thread_stuck");
}

}  // namespace

LoadClock LoadClock::real(std::stop_token stop) {
  auto sleep = [stop](std::chrono::milliseconds d) { VELMOR::OS::waitUnlessStopped(d, stop); };
  return {[] { return std::chrono::steady_clock::now(); }, std::move(sleep), std::move(stop)};
}

AppError load_stopped_at_exit(const std::string& path) {
  log_ipc_event("info", "plugin.load.stopped", "engine.plugin", {{"path", path}});
  return AppError{ErrorType::AudioEngine,
                  "AUD_001",
                  "error.audio.engine.plugin_load_stopped",
                  json{{"path", path}},
                  "plugin load stopped: the application is exiting: " + path,
                  Severity::Error,
                  {}};
}

LoadAttempt load_plugin_via_job(EngineManager& engine, const std::string& path, std::optional<std::uint32_t> channel,
                                const LoadClock& clock, const std::string& class_id, const json& state) {
  if (clock.stopping()) return {load_stopped_at_exit(path), std::nullopt};
  json payload{{"path", path}};
  if (channel) payload["channelId"] = *channel;
  if (!class_id.empty()) payload["classId"] = class_id;
  if (state.is_object()) payload.update(state);
  LoadJob job;
  job.sent_at = clock.now();
  Exchanged begun = exchange(engine, "plugin.load.begin", payload);
  if (!begun.reply) {
    // An engine that knows its UI thread stuck may refuse the load outright.
    if (begun.locked && plugin_health::says_ui_thread_stuck(begun.reply.error())) {
      note_ui_thread_stuck(engine, LoadJob{0, begun.generation, job.sent_at}, begun.reply.error().technical_message);
    }
    // The engine's load may take it down before it has answered the begin: its output closes on
    // the begin itself, and that is the same end of the load as one seen while polling.
    if (begun.locked && is_engine_failure(begun.reply.error(), EngineFailure::Closed)) {
      return {ended_while_loading(path, LoadJob{0, begun.generation, job.sent_at}), std::nullopt};
    }
    return {begun.reply.error(), std::nullopt};
  }
  const auto id = job_id(*begun.reply);
  if (!id) return {no_job_id(), std::nullopt};
  job.id = *id;
  job.generation = begun.generation;

  const json ask{{"jobId", job.id}};
  const auto deadline = clock.now() + limits::kPluginLoadDeadline;
  for (;;) {
    clock.sleep(limits::kPluginLoadPoll);
    // The job goes with the engine, which is told to stop once the loads have ended.
    if (clock.stopping()) return {load_stopped_at_exit(path), std::nullopt};
    Exchanged status = exchange(engine, "plugin.load.status", ask);
    if (engine_ended(status, job)) return {ended_while_loading(path, job), std::nullopt};
    if (!status.reply) return {status.reply.error(), std::nullopt};
    // A job seen finished after the deadline is still collected.
    if (is_final(*status.reply)) break;
    if (clock.now() >= deadline) return {timed_out(path), job};
  }
  const auto seen_ended = clock.now();
  Exchanged result = exchange(engine, "plugin.load.result", ask);
  if (engine_ended(result, job)) return {ended_while_loading(path, job), std::nullopt};
  note_if_stuck(engine, job, result.reply, seen_ended);
  return {std::move(result.reply), std::nullopt};
}

LoadAttempt load_plugin_on_fit_engine(EngineManager& engine, const std::string& path,
                                      std::optional<std::uint32_t> channel, const LoadClock& clock,
                                      const std::string& class_id, const json& state) {
  if (clock.stopping()) return {load_stopped_at_exit(path), std::nullopt};
  if (auto failed = restart_if_ui_thread_stuck(engine, path)) return {*failed, std::nullopt};
  LoadAttempt attempt = load_plugin_via_job(engine, path, channel, clock, class_id, state);
  // Refused before it began: the stuck thread was there before this load, which
  // a new engine may well load.
  if (attempt.result || !plugin_health::says_ui_thread_stuck(attempt.result.error())) return attempt;
  if (auto failed = restart_if_ui_thread_stuck(engine, path)) return {*failed, std::nullopt};
  return load_plugin_via_job(engine, path, channel, clock, class_id, state);
}

void collect_abandoned_load(EngineManager& engine, const LoadJob& job, const std::string& path,
                            const LoadClock& clock) {
  const json ask{{"jobId", job.id}};
  const json about{{"path", path}, {"jobId", job.id}};
  const auto give_up = clock.now() + limits::kPluginLateCollect;
  for (;;) {
    clock.sleep(limits::kPluginLoadPoll);
    if (clock.stopping()) {
      log_ipc_event("info", "plugin.load.late.stopped", "engine.plugin", about);
      return;
    }
    Exchanged status = exchange(engine, "plugin.load.status", ask);
    if (engine_ended(status, job)) {
      log_ipc_event("warn", "plugin.load.late.lost", "engine.plugin",
                    {{"path", path}, {"jobId", job.id}, {"error", "the engine ended"}});
      return;
    }
    if (!status.reply) {
      log_ipc_event("warn", "plugin.load.late.lost", "engine.plugin",
                    {{"path", path}, {"jobId", job.id}, {"error", status.reply.error().technical_message}});
      return;
    }
    if (is_final(*status.reply)) break;
    if (clock.now() >= give_up) {
      log_ipc_event("warn", "plugin.load.late.abandoned", "engine.plugin", about);
      // Its own UI-thread wait would have ended the job long ago.
      note_ui_thread_stuck(engine, job, "plugin load job never ended: " + path);
      return;
    }
  }
  const auto seen_ended = clock.now();
  // The result and the removal under one hold: nothing can act on the slot between.
  auto session = engine.lock_state();
  if (!session) return;
  auto result = session->request("plugin.load.result", "control", ask);
  if (session->generation() != job.generation) return;  // a newer engine: the late plug-in went with the old one
  if (!result) {
    log_ipc_event("info", "plugin.load.late.failed", "engine.plugin",
                  {{"path", path}, {"jobId", job.id}, {"error", result.error().technical_message}});
    if (auto why = plugin_health::ui_thread_stuck_reason(result.error(), seen_ended - job.sent_at)) {
      session->mark_ui_thread_stuck(std::move(*why));
    }
    return;
  }
  const auto index = result->is_object() ? result->find("index") : result->end();
  if (index == result->end() || !index->is_number_unsigned()) {
    log_ipc_event("warn", "plugin.load.late.no_index", "engine.plugin", about);
    return;
  }
  auto removed = session->request("plugin.remove", "control", {{"index", *index}});
  json fields = about;
  fields["index"] = *index;
  if (!removed) fields["error"] = removed.error().technical_message;
  log_ipc_event(removed ? "info" : "warn", removed ? "plugin.load.late.removed" : "plugin.load.late.remove_failed",
                "engine.plugin", fields);
}

}  // namespace velmor::commands
