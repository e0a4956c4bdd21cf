/*
 * Registers the updater commands, none of which fetches or installs anything: a check answers null
 * or throws, and the others throw.
 */
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
class UpdaterPlugin : public Plugin {
 public:
  const char* name() const override { return "updater"; }
  bool initialize(Application& app) override {
    const Context& c = app.context();
    // The context is captured by reference and read at each call, so it must live as long as the
    // command.
    app.addCommand("updater:check", RunOn::Main, [&c](Invocation&) -> Json {
      if (c.updaterEndpoints.empty()) return nullptr;  // no feed configured: never an update
      throw CommandError("update checks are not available in this build");
    });
    for (const char* cmd : {"updater:download", "updater:install", "updater:download_and_install"})
      app.addCommand(cmd, RunOn::Main, [](Invocation&) -> Json { throw CommandError("no update has been found"); });
    return true;
  }
};
}  // namespace

std::unique_ptr<Plugin> updaterPlugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace VELMOR::SHELL
