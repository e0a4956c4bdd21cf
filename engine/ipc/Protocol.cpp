#include "Protocol.h"

#include "JsonText.h"

namespace IPC {

MessageType parseMessageType(std::string_view text) {
  if (text == "request") return MessageType::request;
  if (text == "response") return MessageType::response;
  if (text == "event") return MessageType::event;
  return MessageType::other;
}

CommandClass parseCommandClass(std::string_view text) {
  if (text == "rt") return CommandClass::rt;
  if (text == "control") return CommandClass::control;
  if (text == "heavy") return CommandClass::heavy;
  return CommandClass::unsupported;
}

const char* commandClassName(CommandClass commandClass) {
  switch (commandClass) {
    case CommandClass::rt: return "rt";
    case CommandClass::control: return "control";
    case CommandClass::heavy: return "heavy";
    case CommandClass::unsupported: break;
  }
  return "unsupported";
}

namespace {

bool readTopLevelString(std::string_view line, const char* name, std::string& out) {
  std::string raw;
  return findTopLevelField(line, name, raw) && parseStringValue(raw, out);
}

}  // namespace

bool parseRequestLine(std::string_view line, CommandRequest& request, std::string& error) {
  std::string id;
  const bool haveId = readTopLevelString(line, "id", id);
  if (haveId) request.id = id;

  std::string typeText;
  if (!readTopLevelString(line, "type", typeText)) {
    error = "Field 'type' is missing or invalid";
    return false;
  }
  if (parseMessageType(typeText) != MessageType::request) {
    error = "Only request messages can be parsed by parseRequestLine";
    return false;
  }
  request.type = MessageType::request;
  if (!haveId) {
    error = "Field 'id' is missing or invalid";
    return false;
  }
  if (!readTopLevelString(line, "cmd", request.cmd)) {
    error = "Field 'cmd' is missing or invalid";
    return false;
  }
  std::string raw;
  if (findTopLevelField(line, "class", raw)) {
    std::string classText;
    if (!parseStringValue(raw, classText)) {
      error = "Field 'class' is invalid";
      return false;
    }
    const CommandClass commandClass = parseCommandClass(classText);
    if (commandClass == CommandClass::unsupported) {
      error = "Field 'class' has unsupported value";
      return false;
    }
    request.commandClass = commandClass;
  } else {
    request.commandClass = CommandClass::control;
  }
  if (findTopLevelField(line, "payload", raw)) {
    request.payload = std::move(raw);
  } else {
    request.payload = "{}";
  }
  error.clear();
  return true;
}

std::string serializeResponse(const ResponseMessage& response) {
  const CommandResult& r = response.result;
  std::string out;
  out.reserve(r.payload.size() + 256);
  out += "{\"type\":\"response\",\"id\":\"";
  out += escapeJson(response.id);
  out += "\",\"ok\":";
  if (r.ok) {
    out += "true,\"payload\":";
    out += r.payload.empty() ? std::string("{}") : r.payload;
  } else {
    const CommandError& e = r.error;
    out += "false,\"error\":{\"code\":\"";
    out += escapeJson(e.code);
    out += "\",\"type\":\"";
    out += escapeJson(e.type);
    out += "\",\"i18n_key\":\"";
    out += escapeJson(e.i18nKey);
    out += "\",\"i18n_params\":";
    out += e.i18nParams.empty() ? std::string("{}") : e.i18nParams;
    out += ",\"message\":\"";
    out += escapeJson(e.message);
    out += "\",\"technical_message\":\"";
    out += escapeJson(e.technicalMessage);
    out += "\",\"severity\":\"";
    out += escapeJson(e.severity);
    out += "\",\"details\":";
    out += e.details.empty() ? std::string("{}") : e.details;
    out += "}";
  }
  out += "}";
  return out;
}

std::string serializeEvent(const EventMessage& event) {
  std::string out;
  out.reserve(event.payload.size() + 64);
  out += "{\"type\":\"event\",\"event\":\"";
  out += escapeJson(event.event);
  out += "\",\"payload\":";
  out += event.payload.empty() ? std::string("{}") : event.payload;
  out += "}";
  return out;
}

}  // namespace IPC
