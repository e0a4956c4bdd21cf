#pragma once

#include "shell/Invocation.h"

namespace VELMOR::APP {

// The application's own commands; false for a name it does not know.
bool desktopCommandHandler(SHELL::Invocation& inv);

}  // namespace VELMOR::APP
