#include <QCoreApplication>
#include <QProcess>

#include "shell/ProgramsUpdate.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
class ProcessPlugin : public Plugin {
 public:
  const char* name() const override { return "process"; }
  bool initialize(Application& app) override {
    app.addCommand("process:exit", RunOn::Main, [&app](Invocation& inv) -> Json {
      double code = inv.args.contains("code") ? inv.numberArg("code") : 0;
      int c = static_cast<int>(code);
      app.postToMain([&app, c] { app.exit(c); });
      return nullptr;
    });
    app.addCommand("process:restart", RunOn::Main, [&app](Invocation&) -> Json {
      app.postToMain([&app] { relaunch(app); });
      return nullptr;
    });
    return true;
  }

  static void relaunch(Application& app) {
    // The instance socket goes first, so the new process becomes the running instance.
    for (auto* guard : app.findChildren<SingleInstanceGuard*>()) guard->release();
    QStringList args = QCoreApplication::arguments();
    QString program = QCoreApplication::applicationFilePath();
    args.removeFirst();
    if (stagedUpdate()) {
      // An installed update: the new velmor starts once this one has ended (main, ProgramsUpdate.h).
      requestFinishOnExit();
      app.exit(0);
      return;
    }
    QProcess::startDetached(program, args);
    app.exit(0);
  }
};
}  // namespace

std::unique_ptr<Plugin> processPlugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace VELMOR::SHELL
