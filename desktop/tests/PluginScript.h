#pragma once

// Fake engine script steps for the plug-in commands: read the next request and
// answer it with a payload or an engine error.
#include <algorithm>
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

// A channel.list reply: the given ids as live-input channels, then one tab track (id 900).
inline std::string liveChannels(const std::string& ids) {
  std::string channels;
  std::size_t from = 0;
  while (from < ids.size()) {
    const std::size_t comma = std::min(ids.find(',', from), ids.size());
    channels += "{\"channelId\":" + ids.substr(from, comma - from) + ",\"sourceType\":\"live_instrument\"},";
    from = comma + 1;
  }
  return answerOk("{\"channels\":[" + channels + "{\"channelId\":900,\"sourceType\":\"midi_tab_track\"}]}");
}

}  // namespace VELMOR::TEST
