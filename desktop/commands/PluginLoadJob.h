#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/EngineManager.h"

// One plug-in load as an engine job: begin, poll the state until it is final,
// collect the result. The engine state lock is taken for each exchange alone, so
// other commands reach the engine between two polls.
namespace velmor::commands {

// The load's time source and its wait between polls; tests step both. `stop` is
// the application's exit: a load that finds it asked for starts no exchange with
// the engine any more and ends with load_stopped_at_exit.
struct LoadClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::stop_token stop;

  bool stopping() const { return stop.stop_requested(); }
  // The steady clock and a real wait, which `stop` cuts short.
  static LoadClock real(std::stop_token stop = {});
};

// AUD_001 error.audio.engine.plugin_load_stopped {path}: the answer of a load that
// the application's exit ended. The engine is told to stop next; its job goes with it.
AppError load_stopped_at_exit(const std::string& path);

// One load job of one engine.
struct LoadJob {
  std::uint64_t id = 0;
  // The engine that took the job (EngineSession::generation): any other one
  // knows nothing of it.
  std::uint64_t generation = 0;
  // Just before the begin request went out.
  std::chrono::steady_clock::time_point sent_at;
};

struct LoadAttempt {
  // The load record, or why there is none.
  Outcome<nlohmann::json> result;
  // The job that was still unfinished at the deadline; it runs on in the engine.
  std::optional<LoadJob> abandoned_job;
};

// The caller holds the plug-in load gate. Without a channel the engine loads onto
// its live-input instrument channel. When the engine ends while the job runs,
// the answer says so (the engine answering later polls is a new one). A failure
// showing the engine's plug-in UI thread stuck is noted on the engine.
// `class_id` names the class of the module to host (empty: the engine's default). `state`, an
// object with the plug-in's saved "componentState" and "controllerState" (base64), goes with the
// load so the new instance starts from it; null loads the plug-in at its defaults.
LoadAttempt load_plugin_via_job(EngineManager& engine, const std::string& path, std::optional<std::uint32_t> channel,
                                const LoadClock& clock, const std::string& class_id = {},
                                const nlohmann::json& state = nullptr);

// load_plugin_via_job on an engine fit to load: one whose plug-in UI thread is
// known stuck is restarted (and restored) first, and a load that such an engine
// refused at once is made once more on a new one.
LoadAttempt load_plugin_on_fit_engine(EngineManager& engine, const std::string& path,
                                      std::optional<std::uint32_t> channel, const LoadClock& clock,
                                      const std::string& class_id = {}, const nlohmann::json& state = nullptr);

// After a deadline: follows the job to its end, lock per exchange, and takes
// out the plug-in it hosted, which nobody is waiting for any more. Gives up after
// a bound of its own, and then takes the engine's UI thread for stuck. The
// caller still holds the plug-in load gate, so no other load can find the late
// plug-in and count on it in the meantime.
void collect_abandoned_load(EngineManager& engine, const LoadJob& job, const std::string& path, const LoadClock& clock);

}  // namespace velmor::commands
