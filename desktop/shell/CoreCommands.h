#pragma once

namespace VELMOR::SHELL {

class Application;

// The framework's own commands: application information, windows, web views,
// paths and resource handles.
void addCoreCommands(Application& app);

}  // namespace VELMOR::SHELL
