// Every framework command a window is granted has a body in this build: a grant
// without one only widens what the permission data lets through, and the page that
// relies on it gets "Command <name> not found". The framework is built with the
// plug-ins the application installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Application.h"
#include "shell/plugins/Plugins.h"
#include "shell/tests/WebShellTestMain.h"

using namespace VELMOR::SHELL;

namespace {

TEST(GrantedCommands, EachHasABody) {
  AppBuilder builder;
  builder.plugin(singleInstancePlugin([](Application&, std::vector<std::string>, std::string) {}));
  builder.plugin(openerPlugin());
  builder.plugin(deepLinkPlugin());
  builder.plugin(dialogPlugin());
  builder.plugin(fileSystemPlugin());
  builder.plugin(storePlugin());
  builder.plugin(processPlugin());
  builder.plugin(updaterPlugin());
  builder.plugin(catalogPlugin());
  builder.plugin(shortcutGuardPlugin(kBlockReload));
  Context c;
  c.productName = "Velmor Test";
  c.identifier = "com.velmor.grantedcommands";
  c.permissions = &CommandPermissions::builtIn();
  int exitCode = 0;
  auto app = builder.build(std::move(c), &exitCode);
  ASSERT_TRUE(app);

  std::vector<std::string> withoutBody;
  for (const auto& [command, grants] : CommandPermissions::builtIn().grants()) {
    if (!app->hasCommand(command)) withoutBody.push_back(command);
  }
  EXPECT_TRUE(withoutBody.empty()) << ::testing::PrintToString(withoutBody);
  // The ones that once were granted without a body stay out of the data.
  for (const char* command : {"menu:new", "tray:new", "image:new", "app:register_listener"}) {
    EXPECT_TRUE(CommandPermissions::builtIn().grantsFor(command, "main").empty()) << command;
  }
}

}  // namespace

int main(int argc, char** argv) { return VELMOR::TEST::runWebShellTests(argc, argv); }
