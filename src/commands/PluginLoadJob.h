#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/EngineManager.h"

// One plug-in load as an engine job: begin, poll the state until it is final,
// collect the result. The engine state lock is taken for each exchange alone, so
// other commands reach the engine between two polls.
namespace velmor::commands {

// The load's time source and its wait between polls; tests step both.
struct LoadClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static LoadClock real();
};

struct LoadAttempt {
  // The load record, or why there is none.
  Outcome<nlohmann::json> result;
  // The job that was still unfinished at the deadline; it runs on in the engine.
  std::optional<std::uint64_t> abandoned_job;
};

// The caller holds the plug-in load gate. Without a channel the engine loads onto
// its live-input instrument channel.
LoadAttempt load_plugin_via_job(EngineManager& engine, const std::string& path, std::optional<std::uint32_t> channel,
                                const LoadClock& clock);

// After a deadline: follows the job to its end, lock per exchange, and takes
// out the plug-in it hosted, which nobody is waiting for any more. Gives up after
// a bound of its own. The caller still holds the plug-in load gate, so no other
// load can find the late plug-in and count on it in the meantime.
void collect_abandoned_load(EngineManager& engine, std::uint64_t job, const std::string& path,
                            const LoadClock& clock);

}  // namespace velmor::commands
