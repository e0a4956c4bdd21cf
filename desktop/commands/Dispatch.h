#pragma once

#include "commands/CommandCall.h"

namespace velmor::commands {

// Hands a call of one of the 55 desktop commands to its body: a synchronous
// command has answered when this returns, an asynchronous one answers from its
// task. False, with the call left unanswered, for a name that is not known
// exactly (no trimming, no case folding).
bool dispatch(CommandCall call, const CommandServices& services);

// Whether `name` is one of the desktop commands.
bool is_desktop_command(std::string_view name);

}  // namespace velmor::commands
