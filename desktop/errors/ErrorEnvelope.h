#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The envelope every desktop command answers the page with:
// {"data":...,"status":"ok"} or {"error":<ErrorBody>,"status":"error"}.
namespace velmor {

enum class ErrorType {
  Validation,
  NotFound,
  AlreadyExists,
  Permission,
  AudioEngine,
  VstScan,
  VstLoad,
  VstProcess,
  Network,
  Internal,
  Unknown,
};
enum class Severity { Error, Warning, Info };

const char* error_type_text(ErrorType type);
const char* severity_text(Severity severity);
std::optional<ErrorType> parse_error_type(std::string_view text);
Severity parse_severity(const std::optional<std::string>& text);

// The desktop application's error value.
struct AppError {
  ErrorType type = ErrorType::Internal;
  std::string code;
  std::string i18n_key;
  nlohmann::json i18n_params;  // null when there are none
  std::string technical_message;
  Severity severity = Severity::Error;
  std::optional<std::string> stack;  // kept for the internal variant only

  nlohmann::json to_body() const;
  nlohmann::json to_body(std::chrono::system_clock::time_point at) const;
};

enum class Sidecar { Engine, Scanner };

nlohmann::json success_response(nlohmann::json data);
nlohmann::json error_response(const AppError& error);
nlohmann::json internal_error(std::string text);
nlohmann::json validation_error(std::string i18n_key, nlohmann::json params, std::string text);
nlohmann::json vst_error(std::string i18n_key, nlohmann::json params, std::string text);
AppError app_error_from_sidecar(const nlohmann::json& error, Sidecar sender);

// UTC, RFC 3339 with +00:00 and the shortest of 0, 3, 6 or 9 fraction digits.
std::string utc_timestamp(std::chrono::system_clock::time_point at);

}  // namespace velmor
