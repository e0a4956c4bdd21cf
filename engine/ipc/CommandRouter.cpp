#include "CommandRouter.h"

#include <algorithm>
#include <exception>

namespace IPC {
namespace {

// A command name as a reply shows it: a name of any length (up to a whole request line) is cut
// to its head, so that a refusal never grows to the size of what it refuses.
std::string shownName(const std::string& name) {
  constexpr std::size_t kShown = 256;
  if (name.size() <= kShown) return name;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  return name.substr(0, cut) + "...[cut, " + std::to_string(name.size()) + " bytes in all]";
}

}  // namespace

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
      response.result = makeErrorResult("NOT_FOUND", "Unknown command: " + shownName(request.cmd), "{}");
      return response;
    }
    if (entry->commandClass != request.commandClass) {
      response.result =
          makeErrorResult("INVALID_ARGUMENT", "Command class mismatch for command: " + shownName(request.cmd), "{}");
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
