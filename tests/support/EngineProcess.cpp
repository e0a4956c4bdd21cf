/*
 * Launches the engine with its log and shared memory folders set through the environment, trades
 * lines with it over pipes, and ends it by closing its input. The constructor settles both folders
 * before the start, so the paths it keeps match what the child receives.
 */
#include "EngineProcess.h"

#include <stdexcept>

namespace VELMOR::TEST {

std::string enginePath() { return VELMOR_ENGINE_PATH; }

EngineProcess::EngineProcess(std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  OS::ChildProcess::Options options;
  options.argv.push_back(enginePath());
  for (auto& a : args) options.argv.push_back(std::move(a));
  // A log folder the caller names comes after ours and wins: of a name given twice
  // the last entry counts.
  options.env.emplace_back("VELMOR_LOG_DIR", logs_.path());
  for (auto& entry : env) options.env.push_back(std::move(entry));
  logDir_ = logs_.path();
  for (const auto& [name, value] : options.env) {
    // An entry without a value leaves the earlier path in place.
    if (name == "VELMOR_LOG_DIR" && value) logDir_ = *value;
  }
  bool named = false;
  for (const auto& [name, value] : options.env) {
    if (name != "VELMOR_SHM_DIR") continue;
    named = true;
    // An entry without a value still counts as named: the root becomes empty and no default is
    // added below.
    shmRoot_ = value.value_or("");
  }
  if (!named) {
    shmRoot_ = logs_.file("shm");
    options.env.emplace_back("VELMOR_SHM_DIR", shmRoot_);
  }
  options.stdErr = OS::ChildProcess::StdErr::Pipe;
  std::string error;
  if (!child_.start(options, &error)) throw std::runtime_error("cannot start engine: " + error);
}

EngineProcess::~EngineProcess() {
  // Closing the input comes first, so an engine that stops at end of input can leave by itself
  // within the five seconds.
  child_.closeStdin();
  if (!child_.wait(std::chrono::milliseconds(5000))) child_.terminate();
}

std::string EngineProcess::request(const std::string& line) {
  if (!child_.writeAll(line + "\n")) return "<write failed>";
  return readLine().value_or("<no response>");
}

std::optional<std::string> EngineProcess::readLine(int timeoutMs) {
  return child_.readLine(std::chrono::milliseconds(timeoutMs));
}

std::optional<int> EngineProcess::wait(int timeoutMs) { return child_.wait(std::chrono::milliseconds(timeoutMs)); }

}  // namespace VELMOR::TEST
