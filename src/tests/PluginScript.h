#pragma once

// Fake engine script steps for the plug-in commands: read the next request and
// answer it with a payload or an engine error.
#include <string>

namespace VELMOR::TEST {

inline std::string answerOk(const std::string& payload) {
  return "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":" + payload + "}\n";
}

// `type` as the engine pairs it with the code (NOT_FOUND with NOT_FOUND, BUSY with ALREADY_EXISTS).
inline std::string answerError(const std::string& code, const std::string& type, const std::string& message) {
  return "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false,\"error\":{\"code\":\"" + code +
         "\",\"type\":\"" + type + "\",\"message\":\"" + message + "\"}}\n";
}

// A diagnostics reply with the given entries.
inline std::string diagnostics(const std::string& entries) { return answerOk("{\"plugins\":[" + entries + "]}"); }

}  // namespace VELMOR::TEST
