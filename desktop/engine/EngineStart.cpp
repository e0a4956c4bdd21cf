// Starting the engine, restoring a new one, retiring a dead or hung one, and exit.
#include <cstdio>
#include <unistd.h>

#include "engine/EngineCrashRecord.h"
#include "engine/EngineErrors.h"
#include "engine/EngineManager.h"
#include "engine/SidecarPaths.h"
#include "logs/DesktopLog.h"

namespace velmor {

using nlohmann::json;

namespace {

constexpr std::string_view kSidecar = "engine.sidecar";

json exit_code_fields(int code, bool had_driver_config) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(code));
  return {{"exitCode", static_cast<std::int32_t>(code)}, {"exitCodeHex", hex}, {"hadDriverConfig", had_driver_config}};
}

}  // namespace

std::optional<AppError> EngineSession::ensure_started() {
  EngineState& state = manager_->state_;
  log_ipc_event("info", "engine.ensure_started.begin", kSidecar, json::object());
  if (state.child) {
    int code = 0;
    std::string error;
    switch (state.child->poll(&code, &error)) {
      case VELMOR::OS::ChildProcess::State::Running: return std::nullopt;
      case VELMOR::OS::ChildProcess::State::Unknown:
        log_ipc_event("error", "engine.ensure_started.state_fail", kSidecar, {{"message", error}});
        return engine_error(EngineFailure::StateCheckFailed, {}, error);
      case VELMOR::OS::ChildProcess::State::Exited:
        log_ipc_event("warn", "engine.ensure_started.exited", kSidecar,
                      exit_code_fields(code, state.driver_config.has_value()));
        note_ended("exited", code);
        release();
        break;
    }
  }
  if (auto failed = start_engine()) return failed;
  restore();
  tell_replaced();
  return std::nullopt;
}

void EngineSession::note_ended(std::string_view reason, std::optional<int> code) {
  EngineState& state = manager_->state_;
  json ended{{"reason", reason}, {"exitCode", code ? json(*code) : json(nullptr)}, {"endedBy", nullptr}};
  if (!state.engine_log.empty()) {
    if (auto plugin = crashed_plugin_record(state.engine_log, state.engine_log_start)) {
      plugin->erase("signal");
      plugin->erase("index");
      ended["endedBy"] = std::move(*plugin);
      log_ipc_event("warn", "engine.ended_by_plugin", kSidecar, ended);
    }
  }
  // Of an engine that ends twice before a new one answers, the first end is the one told.
  if (!state.ended) state.ended = std::move(ended);
}

void EngineSession::tell_replaced() {
  EngineState& state = manager_->state_;
  if (!state.ended) return;
  json told = std::move(*state.ended);
  state.ended.reset();
  told["generation"] = state.generation;
  log_ipc_event("info", "engine.replaced", kSidecar, told);
  if (manager_->replaced_) manager_->replaced_(told);
}

std::optional<AppError> EngineSession::start_engine() {
  EngineState& state = manager_->state_;
  const EngineManagerOptions& options = manager_->options_;
  Outcome<std::filesystem::path> executable = resolve_engine_executable(options.program);
  if (!executable) return executable.error();

  VELMOR::OS::ChildProcess::Options start;
  start.argv = {executable->string(), "--json"};
  start.env = sidecar_env(options.program);
  start.env.insert(start.env.end(), options.extra_env.begin(), options.extra_env.end());
  start.stdErr = VELMOR::OS::ChildProcess::StdErr::Discard;
  auto child = std::make_unique<VELMOR::OS::ChildProcess>();
  std::string error;
  if (!child->start(start, &error)) return engine_error(EngineFailure::SpawnFailed, {}, error);
  log_ipc_event("info", "engine.ensure_started.spawned", kSidecar, {{"pid", child->pid()}});
  append_init_log("engine spawned successfully pid=" + std::to_string(child->pid()));

  const int input = child->takeStdin();
  const int output = child->takeStdout();
  if (input < 0 || output < 0) {
    if (input >= 0) ::close(input);
    if (output >= 0) ::close(output);
    child->kill(engine_limits::kKillReapWait);
    return engine_error(input < 0 ? EngineFailure::StdinUnavailable : EngineFailure::StdoutUnavailable, {}, {});
  }
  release();
  // The engine's records go to the last VELMOR_LOG_DIR its environment names.
  state.engine_log.clear();
  for (const auto& [name, value] : start.env) {
    if (name == "VELMOR_LOG_DIR") state.engine_log = value ? std::filesystem::path(*value) / "engine.jsonl" : "";
  }
  std::error_code size_error;
  state.engine_log_start = state.engine_log.empty() ? 0 : std::filesystem::file_size(state.engine_log, size_error);
  if (size_error) state.engine_log_start = 0;
  state.child = std::move(child);
  state.engine_stdin = std::make_unique<EnginePipeWriter>(input);
  state.engine_stdout = std::make_unique<EngineLineReader>(output);
  state.next_request_id = 1;
  ++state.generation;
  state.ui_thread_stuck.reset();
  log_ipc_event("info", "engine.ensure_started.ready", kSidecar, {{"nextRequestId", state.next_request_id}});
  return std::nullopt;
}

void EngineSession::restore() {
  EngineState& state = manager_->state_;
  const json muted = state.input_muted ? json(*state.input_muted) : json(nullptr);
  if (!state.driver_config) {
    // The mute flag alone goes back quietly: its outcome is nobody's news.
    if (state.input_muted) exchange("engine.input.set_muted", "control", {{"muted", *state.input_muted}});
    return;
  }
  log_ipc_event("info", "engine.restore.begin", kSidecar, {{"config", state.driver_config->payload}, {"muted", muted}});
  if (state.input_muted) {
    Outcome<json> replayed = exchange("engine.input.set_muted", "control", {{"muted", *state.input_muted}});
    if (!replayed)
      log_ipc_event("warn", "engine.restore.mute_failed", kSidecar, {{"error", replayed.error().to_body()}});
  }
  KeptDriverConfig kept = *state.driver_config;
  std::string failed_command;
  if (auto failed = restore_driver_config(kept, &failed_command)) {
    // Not replayed again: a configuration a fresh engine rejects stays rejected.
    state.driver_config.reset();
    log_ipc_event("warn", "engine.restore.failed", kSidecar,
                  {{"command", failed_command}, {"error", failed->to_body()}});
    return;
  }
  state.driver_config = std::move(kept);
  log_ipc_event("info", "engine.restore.done", kSidecar, json::object());
}

std::optional<AppError> EngineSession::restore_driver_config(KeptDriverConfig& kept, std::string* failed_command) {
  if (kept.driver_name && kept.payload.is_object()) {
    // The index the old engine had for the driver may name another device now.
    *failed_command = "engine.get_drivers_info";
    Outcome<json> info = exchange(*failed_command, "control", json::object());
    if (!info) return info.error();
    const json* drivers = info->is_object() && info->contains("drivers") ? &(*info)["drivers"] : nullptr;
    std::optional<std::size_t> position;
    for (std::size_t i = 0; drivers && drivers->is_array() && i < drivers->size(); ++i) {
      const json& driver = (*drivers)[i];
      if (driver.is_object() && driver.value("name", json()) == *kept.driver_name) {
        position = i;
        break;
      }
    }
    if (!position) {
      *failed_command = "engine.apply_driver_config";
      return engine_error(EngineFailure::DriverGone, *failed_command, *kept.driver_name);
    }
    kept.payload["driverIndex"] = *position;
  }
  for (const char* command : {"engine.apply_driver_config", "engine.open", "engine.start"}) {
    *failed_command = command;
    const json payload = *failed_command == "engine.apply_driver_config" ? kept.payload : json::object();
    Outcome<json> step = exchange(command, "control", payload);
    if (!step) return step.error();
  }
  return std::nullopt;
}

void EngineSession::release() {
  EngineState& state = manager_->state_;
  state.engine_stdin.reset();
  state.engine_stdout.reset();
  state.child.reset();
}

void EngineSession::retire(std::string_view reason) {
  EngineState& state = manager_->state_;
  if (!state.child) return;
  const std::optional<int> code = state.child->kill(engine_limits::kKillReapWait);
  json fields = exit_code_fields(code.value_or(-1), state.driver_config.has_value());
  fields["reason"] = reason;
  log_ipc_event("warn", "engine.sidecar.killed", kSidecar, fields);
  note_ended(reason, code);
  release();
}

std::optional<AppError> EngineSession::restart(std::string_view reason) {
  retire(reason);
  return ensure_started();
}

bool EngineSession::child_running() {
  EngineState& state = manager_->state_;
  if (!state.child) return false;
  int code = 0;
  std::string error;
  return state.child->poll(&code, &error) == VELMOR::OS::ChildProcess::State::Running;
}

void EngineSession::send_at_exit(std::string_view command) {
  // Only to the engine that runs now: no start step, so exit never starts one.
  if (!manager_->state_.child) return;
  log_ipc_event("info", "engine.request.prepare", command, {{"class", "control"}, {"payload", json::object()}});
  exchange_within(command, "control", json::object(), manager_->options_.exit_timeout);
}

void EngineManager::set_replaced_listener(EngineReplacedListener listener) { replaced_ = std::move(listener); }

void EngineManager::replace_if_ended() {
  if (exiting_.load()) return;
  auto session = lock_state();
  if (!session || exiting_.load()) return;
  if (session->engine_held()) {
    if (session->child_running()) return;
  } else if (!state_.ended || replace_failed_at_ == state_.generation) {
    // None started yet, or one stopped (for not answering, for a closed output) whose
    // replacement was tried here already and failed: the next request tries again.
    return;
  }
  if (session->ensure_started()) replace_failed_at_ = state_.generation;
}

void EngineManager::stop_on_exit() {
  exiting_.store(true);
  auto session = lock_state();
  if (!session) return;
  if (!session->child_running()) return;
  session->send_at_exit("engine.stop");
  session->send_at_exit("engine.close");
}

EngineManager::~EngineManager() {
  EngineState& state = state_;
  state.engine_stdin.reset();  // the engine ends when its input ends
  if (state.child) {
    if (const auto code = state.child->wait(options_.close_input_wait)) {
      log_ipc_event("info", "engine.sidecar.ended", kSidecar, exit_code_fields(*code, state.driver_config.has_value()));
    } else {
      const auto killed = state.child->kill(engine_limits::kKillReapWait);
      json fields = exit_code_fields(killed.value_or(-1), state.driver_config.has_value());
      fields["reason"] = "input_closed";
      log_ipc_event("warn", "engine.sidecar.killed", kSidecar, fields);
    }
  }
  state.engine_stdout.reset();
  state.child.reset();
}

}  // namespace velmor
