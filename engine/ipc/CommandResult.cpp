#include "CommandResult.h"

#include <array>

namespace IPC {
namespace {

struct CodeRow {
  std::string_view code;
  std::string_view type;
  std::string_view i18nKey;
};

constexpr std::array<CodeRow, 9> kCodes{{
    {"INVALID_ARGUMENT", "VALIDATION", "error.validation.invalid_request"},
    {"INVALID_REQUEST", "VALIDATION", "error.validation.invalid_request"},
    {"NOT_FOUND", "NOT_FOUND", "error.not_found"},
    {"BUSY", "ALREADY_EXISTS", "error.conflict.busy"},
    {"PERMISSION_DENIED", "PERMISSION", "error.permission.denied"},
    {"VST_SCAN", "VST_SCAN", "error.vst.scan.failed"},
    {"VST_LOAD", "VST_LOAD", "error.vst.load.failed"},
    {"VST_PROCESS", "VST_PROCESS", "error.vst.process.failed"},
    {"NETWORK", "NETWORK", "error.network.request_failed"},
}};
constexpr CodeRow kOther{"", "INTERNAL", "error.internal.generic"};

const CodeRow& rowFor(std::string_view code) {
  for (const auto& row : kCodes) {
    if (row.code == code) return row;
  }
  return kOther;
}

}  // namespace

std::string errorTypeForCode(std::string_view code) { return std::string(rowFor(code).type); }

std::string errorI18nKeyForCode(std::string_view code) { return std::string(rowFor(code).i18nKey); }

CommandResult makeOkResult(std::string payload) {
  CommandResult result;
  result.payload = payload.empty() ? std::string("{}") : std::move(payload);
  return result;
}

CommandResult makeErrorResult(std::string code, std::string message, std::string details) {
  // The details text goes verbatim into the response line; an empty one would
  // make that line invalid JSON.
  if (details.empty()) details = "{}";
  CommandResult result;
  result.ok = false;
  result.error.type = errorTypeForCode(code);
  result.error.i18nKey = errorI18nKeyForCode(code);
  result.error.code = std::move(code);
  result.error.i18nParams = details;
  result.error.technicalMessage = message;
  result.error.message = std::move(message);
  result.error.details = std::move(details);
  return result;
}

}  // namespace IPC
