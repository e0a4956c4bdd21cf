#pragma once

#include <string>

#include "ipc/CommandResult.h"

// The exact response lines the engine writes, for comparing replies as text.
inline std::string errorLine(const std::string& id, const std::string& code, const std::string& message) {
  const auto type = IPC::errorTypeForCode(code);
  const auto key = IPC::errorI18nKeyForCode(code);
  return R"({"type":"response","id":")" + id + R"(","ok":false,"error":{"code":")" + code + R"(","type":")" + type +
         R"(","i18n_key":")" + key + R"(","i18n_params":{},"message":")" + message + R"(","technical_message":")" +
         message + R"(","severity":"error","details":{}}})";
}

inline std::string okLine(const std::string& id, const std::string& payload) {
  return R"({"type":"response","id":")" + id + R"(","ok":true,"payload":)" + payload + "}";
}
