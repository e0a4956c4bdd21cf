#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Protocol.h"

namespace IPC {

using CommandHandler = std::function<CommandResult(const CommandRequest&)>;

// Maps exact command names to their class and handler.
class CommandRouter {
 public:
  struct Entry {
    CommandClass commandClass = CommandClass::control;
    CommandHandler handler;
  };

  // False (nothing stored) for an empty name or handler; a known name is replaced.
  bool registerCommand(std::string name, CommandClass commandClass, CommandHandler handler);
  // Never throws: every failure becomes the response's error.
  ResponseMessage dispatch(const CommandRequest& request) const;

  std::size_t size() const { return entries_.size(); }
  const Entry* find(const std::string& name) const;
  std::vector<std::string> commandNames() const;

 private:
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace IPC
