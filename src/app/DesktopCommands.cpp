/*
 * Answers the application's own commands by name. True means the command was taken, though its
 * answer may come later; false leaves an unknown one to the caller.
 */
#include "app/DesktopCommands.h"

#include <QThreadPool>

#include "print/PrintWindow.h"
#include "shell/Application.h"

namespace VELMOR::APP {

using SHELL::Json;

bool desktopCommandHandler(SHELL::Invocation& inv) {
  if (inv.command == "greet") {
    std::string name = inv.stringArg("name");
    inv.reply->resolve(Json{{"data", {{"message", "Hello, " + name + "! You've been greeted from C++!"}}}, {"status", "ok"}});
    return true;
  }
  if (inv.command == "save_alphatab_print_pdf") {
    // On the worker pool; the body answers when the print has settled.
    SHELL::Application* app = SHELL::Application::instance();
    // The task keeps its own copy, since this call returns before printing starts.
    QThreadPool::globalInstance()->start([app, inv]() mutable { save_alphatab_print_pdf(*app, std::move(inv)); });
    return true;
  }
  return false;
}

}  // namespace VELMOR::APP
