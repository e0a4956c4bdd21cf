#include "errors/ErrorEnvelope.h"

#include <array>
#include <ctime>

namespace velmor {
namespace {

constexpr std::array<const char*, 11> kTypeTexts = {"VALIDATION",   "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION",
                                                    "AUDIO_ENGINE", "VST_SCAN",  "VST_LOAD",       "VST_PROCESS",
                                                    "NETWORK",      "INTERNAL",  "UNKNOWN"};

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

const char* error_type_text(ErrorType type) { return kTypeTexts[static_cast<std::size_t>(type)]; }

const char* severity_text(Severity severity) {
  switch (severity) {
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
    case Severity::Error: break;
  }
  return "error";
}

std::optional<ErrorType> parse_error_type(std::string_view text) {
  for (std::size_t i = 0; i < kTypeTexts.size(); ++i) {
    if (text == kTypeTexts[i]) return static_cast<ErrorType>(i);
  }
  return std::nullopt;
}

Severity parse_severity(const std::optional<std::string>& text) {
  std::string lower = text.value_or("");
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "info") return Severity::Info;
  if (lower == "warning") return Severity::Warning;
  return Severity::Error;
}

std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  long long fraction = ns % 1000000000;
  if (fraction < 0) {
    fraction += 1000000000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out = date;
  if (fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09lld", fraction);
    std::size_t keep = 9;
    if (fraction % 1000000 == 0) {
      keep = 3;
    } else if (fraction % 1000 == 0) {
      keep = 6;
    }
    out += ".";
    out.append(digits, keep);
  }
  return out + "+00:00";
}

nlohmann::json AppError::to_body() const { return to_body(std::chrono::system_clock::now()); }

nlohmann::json AppError::to_body(std::chrono::system_clock::time_point at) const {
  nlohmann::json body;
  body["code"] = code;
  body["type"] = error_type_text(type);
  body["i18n_key"] = i18n_key;
  body["i18n_params"] = i18n_params;
  body["technical_message"] = technical_message;
  body["severity"] = severity_text(severity);
  body["timestamp"] = utc_timestamp(at);
  body["stack"] = type == ErrorType::Internal && stack ? nlohmann::json(*stack) : nlohmann::json(nullptr);
  return body;
}

nlohmann::json success_response(nlohmann::json data) {
  return nlohmann::json{{"status", "ok"}, {"data", std::move(data)}};
}

nlohmann::json error_response(const AppError& error) {
  return nlohmann::json{{"status", "error"}, {"error", error.to_body()}};
}

nlohmann::json internal_error(std::string text) {
  return error_response(AppError{
      ErrorType::Internal, "INT_001", "error.internal.critical", nullptr, std::move(text), Severity::Error, {}});
}

nlohmann::json validation_error(std::string i18n_key, nlohmann::json params, std::string text) {
  return error_response(AppError{
      ErrorType::Validation, "VAL_001", std::move(i18n_key), std::move(params), std::move(text), Severity::Error, {}});
}

nlohmann::json vst_error(std::string i18n_key, nlohmann::json params, std::string text) {
  return error_response(AppError{
      ErrorType::VstScan, "VST_001", std::move(i18n_key), std::move(params), std::move(text), Severity::Error, {}});
}

AppError app_error_from_sidecar(const nlohmann::json& error, Sidecar sender) {
  const bool engine = sender == Sidecar::Engine;
  AppError out;
  out.code = string_member(error, "code").value_or(engine ? "AUD_001" : "VST_001");
  const std::string type = string_member(error, "type").value_or(engine ? "AUDIO_ENGINE" : "VST_SCAN");
  out.i18n_key =
      string_member(error, "i18n_key").value_or(engine ? "error.audio.engine.operation_failed" : "error.scan.failed");
  out.i18n_params = nullptr;
  if (error.is_object()) {
    if (const auto it = error.find("i18n_params"); it != error.end()) out.i18n_params = *it;
  }
  out.technical_message =
      string_member(error, "technical_message")
          .value_or(string_member(error, "message")
                        .value_or(engine ? "audio engine request failed" : "vst scan request failed"));
  // The engine names a failed plug-in load in its message and gives the plug-in's
  // (or the module loader's) own words in the details: the page shows both.
  if (error.is_object()) {
    if (const auto details = error.find("details"); details != error.end() && details->is_object()) {
      const auto why = string_member(*details, "lastError");
      if (why && !why->empty()) out.technical_message += ": " + *why;
    }
  }
  const auto severity = string_member(error, "severity");
  out.severity = severity ? parse_severity(severity) : Severity::Error;
  const ErrorType fallback = engine ? ErrorType::AudioEngine : ErrorType::VstScan;
  const auto parsed = parse_error_type(type);
  out.type = parsed && *parsed != ErrorType::AudioEngine ? *parsed : fallback;
  return out;
}

}  // namespace velmor
