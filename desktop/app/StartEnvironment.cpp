#include "app/StartEnvironment.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "logs/DesktopLog.h"
#include "shell/Application.h"
#include "startup/ShmRoot.h"

namespace VELMOR::APP {
namespace {

QtMessageHandler previousHandler = nullptr;

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

[[noreturn]] void failStart(const std::string& message) {
  velmor::append_init_log(message);
  SHELL::AppBuilder::fatal(message);
}

// Qt ends the process with an abort on a fatal message (for example when no
// platform plug-in can reach the display); the start fails with 101 instead.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) failStart("velmor: cannot start: " + text.toStdString());
  if (previousHandler) {
    previousHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  }
}

}  // namespace

void prepare_start_environment() {
  velmor::init_log_dir(velmor::default_app_log_dir());
  (void)velmor::shm_root_dir();

  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) {
    if (!isSet("QTWEBENGINE_DISABLE_SANDBOX")) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    std::fprintf(stderr, "velmor: warning: running as root, the web engine's sandbox is off\n");
  }

  if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    failStart("velmor: cannot start: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  previousHandler = qInstallMessageHandler(onQtMessage);
}

}  // namespace VELMOR::APP
