#include "CommandRouter.h"

#include <algorithm>
#include <exception>

namespace IPC {

bool CommandRouter::registerCommand(std::string name, CommandClass commandClass, CommandHandler handler) {
  if (name.empty() || !handler) return false;
  Entry& entry = entries_[std::move(name)];
  entry.commandClass = commandClass;
  entry.handler = std::move(handler);
  return true;
}

const CommandRouter::Entry* CommandRouter::find(const std::string& name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRouter::commandNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

ResponseMessage CommandRouter::dispatch(const CommandRequest& request) const {
  ResponseMessage response;
  try {
    response.id = request.id;
    if (request.type != MessageType::request) {
      response.result = makeErrorResult("INVALID_REQUEST", "Message type must be 'request'", "{}");
      return response;
    }
    const Entry* entry = find(request.cmd);
    if (entry == nullptr) {
      response.result = makeErrorResult("NOT_FOUND", "Unknown command: " + request.cmd, "{}");
      return response;
    }
    if (entry->commandClass != request.commandClass) {
      response.result = makeErrorResult("INVALID_ARGUMENT", "Command class mismatch for command: " + request.cmd, "{}");
      return response;
    }
    response.result = entry->handler(request);
  } catch (const std::exception& e) {
    response.result = makeErrorResult("INTERNAL", e.what(), "{}");
  } catch (...) {
    response.result = makeErrorResult("INTERNAL", "Unhandled exception in command handler", "{}");
  }
  return response;
}

}  // namespace IPC
