#pragma once

#include <string>
#include <string_view>

namespace IPC {

// The error block of a failed command. `i18nParams` and `details` are raw JSON
// texts and are written verbatim into the response line.
struct CommandError {
  std::string code;
  std::string type;
  std::string i18nKey;
  std::string i18nParams = "{}";
  std::string message;
  std::string technicalMessage;
  std::string severity = "error";
  std::string details = "{}";
};

// What every command handler returns: success with a raw JSON payload, or an error.
struct CommandResult {
  bool ok = true;
  std::string payload = "{}";
  CommandError error;
};

CommandResult makeOkResult(std::string payload);
CommandResult makeErrorResult(std::string code, std::string message, std::string details = "{}");

std::string errorTypeForCode(std::string_view code);
std::string errorI18nKeyForCode(std::string_view code);

}  // namespace IPC
