#include "Protocol.h"

#include <iterator>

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

bool parseRequestLine(std::string_view line, CommandRequest& request, std::string& error) {
  // One pass finds every key; the checks below then run in their usual order.
  enum { kId, kType, kCmd, kClass, kPayload };
  TopLevelField fields[] = {
      {"id", {}, false}, {"type", {}, false}, {"cmd", {}, false}, {"class", {}, false}, {"payload", {}, false}};
  findTopLevelFields(line, fields, std::size(fields));
  auto readString = [&](int which, std::string& out) {
    return fields[which].found && parseStringValue(fields[which].raw, out);
  };

  // The id is kept as soon as it reads, so that a line refused for its type, command
  // or class is answered with it: the sender waits for a reply of that id.
  std::string id;
  const bool haveId = readString(kId, id);
  if (haveId) request.id = std::move(id);

  std::string typeText;
  if (!readString(kType, typeText)) {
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
  if (!readString(kCmd, request.cmd)) {
    error = "Field 'cmd' is missing or invalid";
    return false;
  }
  if (fields[kClass].found) {
    std::string classText;
    if (!parseStringValue(fields[kClass].raw, classText)) {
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
  if (fields[kPayload].found) {
    request.payload.assign(fields[kPayload].raw);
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
  appendEscapedJson(out, response.id);
  out += "\",\"ok\":";
  if (r.ok) {
    out += "true,\"payload\":";
    out += r.payload.empty() ? std::string_view("{}") : std::string_view(r.payload);
  } else {
    const CommandError& e = r.error;
    out += "false,\"error\":{\"code\":\"";
    appendEscapedJson(out, e.code);
    out += "\",\"type\":\"";
    appendEscapedJson(out, e.type);
    out += "\",\"i18n_key\":\"";
    appendEscapedJson(out, e.i18nKey);
    out += "\",\"i18n_params\":";
    out += e.i18nParams.empty() ? std::string_view("{}") : std::string_view(e.i18nParams);
    out += ",\"message\":\"";
    appendEscapedJson(out, e.message);
    out += "\",\"technical_message\":\"";
    appendEscapedJson(out, e.technicalMessage);
    out += "\",\"severity\":\"";
    appendEscapedJson(out, e.severity);
    out += "\",\"details\":";
    out += e.details.empty() ? std::string_view("{}") : std::string_view(e.details);
    out += "}";
  }
  out += "}";
  return out;
}

std::string serializeEvent(const EventMessage& event) {
  std::string out;
  out.reserve(event.payload.size() + 64);
  out += "{\"type\":\"event\",\"event\":\"";
  appendEscapedJson(out, event.event);
  out += "\",\"payload\":";
  out += event.payload.empty() ? std::string_view("{}") : std::string_view(event.payload);
  out += "}";
  return out;
}

}  // namespace IPC
