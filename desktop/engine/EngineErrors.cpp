#include "engine/EngineErrors.h"

#include <array>

namespace velmor {
namespace {

struct FailureText {
  EngineFailure failure;
  ErrorType type;
  const char* code;
  const char* key;
  bool namesCommand;  // i18n params {"cmd": command}
  const char* text;
};

constexpr std::array<FailureText, 16> kFailures = {{
    {EngineFailure::StateLockPoisoned, ErrorType::Internal, "INT_001", "error.internal.critical", false,
     "engine state lock poisoned"},
    {EngineFailure::LoadGatePoisoned, ErrorType::Internal, "INT_001", "error.internal.critical", false,
     "plugin load gate poisoned"},
    {EngineFailure::StdinMissing, ErrorType::Internal, "INT_001", "error.internal.critical", false,
     "engine stdin missing"},
    {EngineFailure::WriteFailed, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.request_failed", true,
     "failed to write engine request: "},
    {EngineFailure::TerminatorWriteFailed, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.request_failed", true,
     "failed to write engine request terminator: "},
    {EngineFailure::StdoutMissing, ErrorType::Internal, "INT_001", "error.internal.critical", false,
     "engine stdout missing"},
    {EngineFailure::ReadFailed, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.response_failed", true,
     "failed reading engine response: "},
    {EngineFailure::Closed, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.closed", true,
     "engine process closed stdout"},
    {EngineFailure::TimedOut, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.closed", true,
     "engine did not answer in time; it was stopped after "},
    {EngineFailure::UnknownError, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.operation_failed", true,
     "engine returned unknown error"},
    {EngineFailure::StateCheckFailed, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.state_failed", false,
     "failed checking engine process state: "},
    {EngineFailure::ExecutableNotFound, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.unavailable", false,
     "velmor_engine executable not found"},
    {EngineFailure::SpawnFailed, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.unavailable", false,
     "failed to spawn engine sidecar: "},
    {EngineFailure::StdinUnavailable, ErrorType::Internal, "INT_001", "error.internal.critical", false,
     "engine stdin unavailable"},
    {EngineFailure::StdoutUnavailable, ErrorType::Internal, "INT_001", "error.internal.critical", false,
     "engine stdout unavailable"},
    {EngineFailure::DriverGone, ErrorType::AudioEngine, "AUD_001", "error.audio.engine.operation_failed", true,
     "kept audio driver is no longer installed: "},
}};

const FailureText& failure_text(EngineFailure failure) {
  const FailureText* entry = &kFailures[0];
  for (const auto& f : kFailures) {
    if (f.failure == failure) entry = &f;
  }
  return *entry;
}

}  // namespace

bool is_engine_failure(const AppError& error, EngineFailure failure) {
  const FailureText& entry = failure_text(failure);
  return error.code == entry.code && error.i18n_key == entry.key && error.type == entry.type &&
         error.technical_message.rfind(entry.text, 0) == 0;
}

AppError engine_error(EngineFailure failure, std::string_view command, std::string_view detail) {
  const FailureText* entry = &failure_text(failure);
  AppError error;
  error.type = entry->type;
  error.code = entry->code;
  error.i18n_key = entry->key;
  error.i18n_params = entry->namesCommand ? nlohmann::json{{"cmd", command}} : nlohmann::json(nullptr);
  error.technical_message = std::string(entry->text) + std::string(detail);
  error.severity = Severity::Error;
  return error;
}

}  // namespace velmor
