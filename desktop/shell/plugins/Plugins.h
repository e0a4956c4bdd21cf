#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/Application.h"

namespace VELMOR::SHELL {

class SingleInstanceGuard;

// A second start hands its command line over and ends; the running instance gets
// it through `onSecondStart` (argv with the program first, the folder it ran in).
using SecondStartHandler = std::function<void(Application&, std::vector<std::string> argv, std::string cwd)>;
// Told why a message from another start was ignored (malformed, too long, incomplete).
using IgnoredMessageLog = std::function<void(const std::string& reason)>;
std::unique_ptr<Plugin> singleInstancePlugin(SecondStartHandler onSecondStart, IgnoredMessageLog onIgnored = {});

// Blocks the browser shortcuts named by `flags` in every page.
enum ShortcutFlags : unsigned { kBlockReload = 32 };
std::unique_ptr<Plugin> shortcutGuardPlugin(unsigned flags);

std::unique_ptr<Plugin> openerPlugin();
std::unique_ptr<Plugin> dialogPlugin();
std::unique_ptr<Plugin> fileSystemPlugin();
std::unique_ptr<Plugin> storePlugin();
std::unique_ptr<Plugin> processPlugin();
std::unique_ptr<Plugin> updaterPlugin();
// The online tab catalog's requests, made here so that the access token stays with its origin.
std::unique_ptr<Plugin> catalogPlugin();

// Deep links: URLs of the configured schemes, from the command line or a second start.
class DeepLinkPlugin : public Plugin {
 public:
  const char* name() const override { return "deep_link"; }
  bool initialize(Application& app) override;
  // Takes a whole command line (program first) and the folder it was started from: exactly
  // one argument that is a URL of a configured scheme, or score files named by path or file:
  // URL, reach the pages as launch links (shell/LaunchLinks.h).
  void handleArgs(const std::vector<std::string>& argv, const std::string& cwd);
  // Registers the schemes with the desktop (a .desktop handler); false with `error` set on failure.
  bool registerAll(std::string* error);
  std::vector<std::string> current() const;

 private:
  Application* app_ = nullptr;
  std::vector<std::string> current_;
};
std::unique_ptr<DeepLinkPlugin> deepLinkPlugin();

// The plug-in registered under `name`, when the application has one.
Plugin* findPlugin(Application& app, const std::string& name);

}  // namespace VELMOR::SHELL
