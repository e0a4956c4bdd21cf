#pragma once

#include <string_view>

#include "errors/ErrorEnvelope.h"

namespace velmor {

// The engine manager's own failures (the engine's errors come through
// app_error_from_sidecar).
enum class EngineFailure {
  StateLockPoisoned,
  LoadGatePoisoned,
  StdinMissing,
  WriteFailed,
  TerminatorWriteFailed,
  StdoutMissing,
  ReadFailed,
  Closed,
  TimedOut,
  UnknownError,
  StateCheckFailed,
  ExecutableNotFound,
  SpawnFailed,
  StdinUnavailable,
  StdoutUnavailable,
  DriverGone,
};

// The failure's AppError: its fixed text followed by `detail` (a system error
// text, a time, a driver name); `command` goes into the parameters of those that
// name the engine command.
AppError engine_error(EngineFailure failure, std::string_view command, std::string_view detail);
// Whether `error` is that failure of the engine manager (whatever its detail).
bool is_engine_failure(const AppError& error, EngineFailure failure);

}  // namespace velmor
