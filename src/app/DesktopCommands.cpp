#include "app/DesktopCommands.h"

namespace VELMOR::APP {

using SHELL::Json;

bool desktopCommandHandler(SHELL::Invocation& inv) {
  if (inv.command == "greet") {
    std::string name = inv.stringArg("name");
    inv.reply->resolve(Json{{"data", {{"message", "Hello, " + name + "! You've been greeted from C++!"}}}, {"status", "ok"}});
    return true;
  }
  return false;
}

}  // namespace VELMOR::APP
