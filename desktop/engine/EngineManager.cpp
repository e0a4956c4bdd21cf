#include "engine/EngineManager.h"

#include "engine/EngineErrors.h"
#include "engine/EngineReply.h"
#include "logs/DesktopLog.h"

namespace velmor {

using nlohmann::json;

EngineManager::EngineManager(EngineManagerOptions options) : options_(std::move(options)) {}

Outcome<EngineSession> EngineManager::lock_state() {
  auto guard = state_lock_.take();
  if (!guard) return engine_error(EngineFailure::StateLockPoisoned, {}, {});
  return EngineSession(*this, std::move(*guard));
}

Outcome<PoisonLock::Guard> EngineManager::lock_load_gate() {
  auto guard = load_gate_.take();
  if (!guard) return engine_error(EngineFailure::LoadGatePoisoned, {}, {});
  return std::move(*guard);
}

Outcome<json> EngineManager::request(std::string_view command, std::string_view cls, const json& payload) {
  auto session = lock_state();
  if (!session) return session.error();
  return session->request(command, cls, payload);
}

const EngineState& EngineSession::state() const { return manager_->state_; }

std::optional<pid_t> EngineSession::engine_pid() const {
  const auto& child = manager_->state_.child;
  if (!child) return std::nullopt;
  return child->pid() > 0 ? child->pid() : 0;
}

std::uint64_t EngineSession::generation() const { return manager_->state_.generation; }

bool EngineSession::engine_held() const { return manager_->state_.child != nullptr; }

void EngineSession::mark_ui_thread_stuck(std::string reason) {
  EngineState& state = manager_->state_;
  if (!state.child || state.ui_thread_stuck) return;
  log_ipc_event("warn", "engine.plugin_ui.stuck", "engine.sidecar",
                {{"reason", reason}, {"generation", state.generation}});
  state.ui_thread_stuck = std::move(reason);
}

Outcome<json> EngineSession::request(std::string_view command, std::string_view cls, const json& payload) {
  log_ipc_event("info", "engine.request.prepare", command, {{"class", cls}, {"payload", payload}});
  if (auto failed = ensure_started()) return *failed;
  Outcome<json> reply = exchange(command, cls, payload);
  if (!reply) return reply;
  EngineState& state = manager_->state_;
  if (command == "engine.input.set_muted") {
    const auto muted = payload.is_object() ? payload.find("muted") : payload.end();
    state.input_muted.reset();
    if (muted != payload.end() && muted->is_boolean()) state.input_muted = muted->get<bool>();
  } else if (command == "engine.apply_driver_config") {
    KeptDriverConfig kept{payload, std::nullopt};
    if (reply->is_object()) {
      if (const auto name = reply->find("driverName"); name != reply->end() && name->is_string()) {
        kept.driver_name = name->get<std::string>();
      }
    }
    state.driver_config = std::move(kept);
  }
  return reply;
}

Outcome<json> EngineSession::exchange(std::string_view command, std::string_view cls, const json& payload) {
  const EngineManagerOptions& options = manager_->options_;
  return exchange_within(command, cls, payload, cls == "heavy" ? options.heavy_timeout : options.control_timeout);
}

Outcome<json> EngineSession::exchange_within(std::string_view command, std::string_view cls, const json& payload,
                                             std::chrono::milliseconds timeout) {
  EngineState& state = manager_->state_;
  const std::string id = "engine-" + std::to_string(state.next_request_id++);
  const json request = engine_request_object(command, cls, id, payload);
  log_ipc_event("info", "engine.request.send", command, {{"class", cls}, {"id", id}, {"request", request}});
  if (!state.engine_stdin) return engine_error(EngineFailure::StdinMissing, command, {});

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto timed_out = [&] {
    log_ipc_event("error", "engine.response.timeout", command, {{"id", id}, {"timeoutMs", timeout.count()}});
    retire("timeout");
    return engine_error(EngineFailure::TimedOut, command, std::to_string(timeout.count()) + " ms");
  };
  std::string error;
  const std::string text = engine_request_text(request);
  for (const auto& [bytes, failure] : {std::pair<std::string_view, EngineFailure>{text, EngineFailure::WriteFailed},
                                       {"\n", EngineFailure::TerminatorWriteFailed}}) {
    switch (state.engine_stdin->writeAll(bytes, deadline, &error)) {
      case EnginePipeWriter::Status::Written: break;
      case EnginePipeWriter::Status::TimedOut: return timed_out();
      case EnginePipeWriter::Status::Failed:
        // The engine no longer reads its input; whether it still runs or not, it
        // can answer nothing more.
        retire("write_failed");
        return engine_error(failure, command, error);
    }
  }
  if (!state.engine_stdout) return engine_error(EngineFailure::StdoutMissing, command, {});

  for (;;) {
    EngineLineReader::Result read = state.engine_stdout->readLine(deadline);
    switch (read.status) {
      case EngineLineReader::Status::Failed: return engine_error(EngineFailure::ReadFailed, command, read.error);
      case EngineLineReader::Status::TimedOut: return timed_out();
      case EngineLineReader::Status::End:
        log_ipc_event("error", "engine.response.closed", command, {{"id", id}});
        // An engine that closed its output answers nothing more, even while it runs.
        retire("closed");
        return engine_error(EngineFailure::Closed, command, {});
      case EngineLineReader::Status::Line: break;
    }
    std::optional<json> reply = match_engine_reply(read.line, id);
    if (!reply) continue;
    const auto ok = reply->find("ok");
    const bool good = ok != reply->end() && ok->is_boolean() && ok->get<bool>();
    log_ipc_event(good ? "info" : "error", "engine.response.received", command, {{"id", id}, {"response", *reply}});
    return engine_reply_outcome(*reply, command);
  }
}

}  // namespace velmor
