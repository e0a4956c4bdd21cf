#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CommandResult.h"

namespace IPC {

enum class MessageType : std::int32_t { request = 0, response = 1, event = 2, other = 3 };

// The class a command is registered with; a request must name the same one.
// It selects no thread. `unsupported` never reaches the router.
enum class CommandClass : std::int32_t { rt = 0, control = 1, heavy = 2, unsupported = 3 };

MessageType parseMessageType(std::string_view text);
CommandClass parseCommandClass(std::string_view text);
const char* commandClassName(CommandClass commandClass);

struct CommandRequest {
  MessageType type = MessageType::request;
  CommandClass commandClass = CommandClass::control;
  std::string id;
  std::string cmd;
  std::string payload = "{}";  // the raw JSON text of the payload value
};

struct ResponseMessage {
  MessageType type = MessageType::response;
  std::string id;
  CommandResult result;
};

struct EventMessage {
  MessageType type = MessageType::event;
  std::string event;
  std::string payload = "{}";
};

// Reads a request line by its top-level keys. On failure `error` holds the
// reason; `request.id` holds the id whenever the line's id could be read, so
// that the error reply can still be matched to its request.
bool parseRequestLine(std::string_view line, CommandRequest& request, std::string& error);

std::string serializeResponse(const ResponseMessage& response);
std::string serializeEvent(const EventMessage& event);

}  // namespace IPC
