/*
 * Loads a plug-in without holding the engine for the whole load. load_plugin_via_job sends
 * plugin.load.begin, and the job number in the reply is the key for the status and result requests
 * that follow. If the deadline passes first, that number goes back with the time-out error;
 * collect_abandoned_load takes such a number, polls on under a new bound and removes the plug-in
 * if the load succeeded late. The first function reports through its return value, the second
 * through the log.
 */
#include "commands/PluginLoadJob.h"

#include <thread>

#include "commands/CommandLimits.h"
#include "logs/DesktopLog.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

// One exchange under a hold of its own.
Outcome<json> exchange(EngineManager& engine, const char* command, const json& payload) {
  // The session lives until the return, so the state lock covers the request and is free again
  // while the callers sleep.
  auto session = engine.lock_state();
  if (!session) return session.error();
  return session->request(command, "control", payload);
}

// A reply that is no object, or has no state or some other state, counts as unfinished: polling
// goes on to the caller's time bound instead of failing.
bool is_final(const json& status) {
  if (!status.is_object()) return false;
  const auto state = status.find("state");
  return state != status.end() && (*state == "succeeded" || *state == "failed");
}

AppError no_job_id() {
  return AppError{ErrorType::AudioEngine, "AUD_001", "error.audio.engine.operation_failed",
                  json{{"cmd", "plugin.load.begin"}}, "plugin.load.begin returned no jobId", Severity::Error, {}};
}

// The text puts "s" after the bare count, so it is right only while the deadline constant is in
// seconds.
AppError timed_out(const std::string& path) {
  return AppError{ErrorType::AudioEngine,
                  "AUD_001",
                  "error.audio.engine.plugin_load_timeout",
                  json{{"path", path}},
                  "plugin load did not finish within " + std::to_string(limits::kPluginLoadDeadline.count()) +
                      "s: " + path,
                  Severity::Error,
                  {}};
}

// Takes an unsigned JSON integer alone: 7 is a job and so is 0, while -7, 7.0 and "7" give
// nothing.
std::optional<std::uint64_t> job_id(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("jobId");
  if (it == reply.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

// The steady clock keeps both time bounds right when the system time is changed during a load.
LoadClock LoadClock::real() {
  return {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

LoadAttempt load_plugin_via_job(EngineManager& engine, const std::string& path, std::optional<std::uint32_t> channel,
                                const LoadClock& clock) {
  json payload{{"path", path}};
  if (channel) payload["channelId"] = *channel;
  auto begun = exchange(engine, "plugin.load.begin", payload);
  if (!begun) return {begun.error(), std::nullopt};
  const auto job = job_id(*begun);
  if (!job) return {no_job_id(), std::nullopt};

  const json ask{{"jobId", *job}};
  // Counted from the reply to begin, so the time that exchange took is not part of the bound.
  const auto deadline = clock.now() + limits::kPluginLoadDeadline;
  for (;;) {
    clock.sleep(limits::kPluginLoadPoll);
    auto status = exchange(engine, "plugin.load.status", ask);
    if (!status) return {status.error(), std::nullopt};
    // A job seen finished after the deadline is still collected.
    if (is_final(*status)) break;
    if (clock.now() >= deadline) return {timed_out(path), *job};
  }
  // A failed job comes here as well; its reply or error is passed on unchanged.
  return {exchange(engine, "plugin.load.result", ask), std::nullopt};
}

void collect_abandoned_load(EngineManager& engine, std::uint64_t job, const std::string& path,
                            const LoadClock& clock) {
  const json ask{{"jobId", job}};
  const json about{{"path", path}, {"jobId", job}};
  const auto give_up = clock.now() + limits::kPluginLateCollect;
  for (;;) {
    clock.sleep(limits::kPluginLoadPoll);
    auto status = exchange(engine, "plugin.load.status", ask);
    if (!status) {
      log_ipc_event("warn", "plugin.load.late.lost", "engine.plugin",
                    {{"path", path}, {"jobId", job}, {"error", status.error().technical_message}});
      return;
    }
    if (is_final(*status)) break;
    if (clock.now() >= give_up) {
      log_ipc_event("warn", "plugin.load.late.abandoned", "engine.plugin", about);
      return;
    }
  }
  // The result and the removal under one hold: nothing can act on the slot between.
  auto session = engine.lock_state();
  if (!session) return;
  // Sent through the session already held: exchange() would let go of the lock before the removal.
  auto result = session->request("plugin.load.result", "control", ask);
  if (!result) {
    log_ipc_event("info", "plugin.load.late.failed", "engine.plugin",
                  {{"path", path}, {"jobId", job}, {"error", result.error().technical_message}});
    return;
  }
  // A reply that is no object takes the end iterator, so the next check turns it away together
  // with a missing index.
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
