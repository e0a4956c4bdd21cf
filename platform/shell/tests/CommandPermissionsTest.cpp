#include "shell/CommandPermissions.h"
#include "shell/Glob.h"

#include <gtest/gtest.h>

#include <set>

using VELMOR::SHELL::CommandGrant;
using VELMOR::SHELL::CommandPermissions;
using VELMOR::SHELL::globMatch;

namespace {

const CommandPermissions& perms() { return CommandPermissions::builtIn(); }

TEST(Glob, MatchesWholeLabelsWithStars) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"tuner", "tuners", false},
      {"floating-*", "floating-", true},
      {"floating-*", "floating-6f1c-aa", true},
      {"floating-*", "floating", false},
      {"alphatab-print-*", "alphatab-print-3", true},
      {"alphatab-print-*", "xalphatab-print-3", false},
      {"*", "", true},
      {"a*b*c", "aXbYbc", true},
      {"a*b*c", "aXbYbcd", false},
      {"**", "anything", true},
      {"https://*", "https://example.org/x", true},
      {"https://*", "http://x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(globMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// How many commands a window group is granted, computed from the data itself.
std::size_t commandsGranted(const std::vector<std::string>& groupPatterns) {
  std::size_t n = 0;
  for (const auto& [command, grants] : perms().grants()) {
    for (const CommandGrant& g : grants) {
      if (g.windowPatterns == groupPatterns) {
        ++n;
        break;
      }
    }
  }
  return n;
}

TEST(CommandPermissions, BuiltInDataHasTheGroupsAndTotals) {
  const auto& groups = perms().windowGroups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups.at("main"), (std::vector<std::string>{"alphatab-print-*", "main"}));
  EXPECT_EQ(groups.at("floating"), (std::vector<std::string>{"floating-*"}));
  EXPECT_EQ(groups.at("tuner"), (std::vector<std::string>{"tuner"}));

  // Menus, tray, images and the application-event listeners have no body here and
  // are granted to no window.
  EXPECT_EQ(perms().grants().size(), 101u);
  EXPECT_EQ(commandsGranted(groups.at("main")), 101u);
  EXPECT_EQ(commandsGranted(groups.at("floating")), 52u);
  EXPECT_EQ(commandsGranted(groups.at("tuner")), 50u);

  std::size_t grants = 0;
  std::set<std::uint64_t> scopeIds;
  for (const auto& [command, list] : perms().grants()) {
    grants += list.size();
    for (const CommandGrant& g : list) {
      EXPECT_TRUE(g.local);
      EXPECT_TRUE(g.webviewPatterns.empty());
      if (g.scopeId) {
        scopeIds.insert(*g.scopeId);
        EXPECT_TRUE(command.starts_with("fs:")) << command;
        EXPECT_EQ(list.size(), 1u) << command;
      }
    }
  }
  EXPECT_EQ(grants, 281u);
  EXPECT_EQ(scopeIds, (std::set<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(perms().commandScopes().size(), 9u);
  ASSERT_EQ(perms().globalScopes().size(), 1u);
  EXPECT_TRUE(perms().globalScopes().contains("opener"));
  EXPECT_FALSE(CommandPermissions::appCommandsChecked());
}

TEST(CommandPermissions, DecidesEachWindowAndCommand) {
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      // The main window group reaches the privileged plug-ins.
      {"main", "dialog:open", true},
      {"alphatab-print-3", "dialog:save", true},
      {"main", "fs:write_file", true},
      {"alphatab-print-3", "fs:read_text_file", true},
      {"main", "store:set", true},
      {"main", "opener:open_url", true},
      {"main", "updater:download_and_install", true},
      {"main", "deep_link:get_current", true},
      {"main", "process:restart", true},
      {"alphatab-print-", "process:exit", true},
      {"main", "webview:create_webview_window", true},
      {"main", "window:center", true},
      // ... which the floating and tuner windows do not.
      {"floating-1", "dialog:open", false},
      {"tuner", "dialog:open", false},
      {"floating-1", "fs:exists", false},
      {"tuner", "store:get", false},
      {"floating-1", "opener:open_url", false},
      {"tuner", "updater:check", false},
      {"floating-1", "deep_link:get_current", false},
      {"tuner", "process:restart", false},
      {"floating-1", "webview:create_webview_window", false},
      // The catalog's requests: every window with a library panel, not the tuner.
      {"main", "catalog:request", true},
      {"floating-2", "catalog:request", true},
      {"tuner", "catalog:request", false},
      // Set size: main and floating only.
      {"floating-abc", "window:set_size", true},
      {"tuner", "window:set_size", false},
      {"floating-abc", "window:center", false},
      {"floating-abc", "window:show", false},
      {"tuner", "window:maximize", false},
      {"floating-abc", "window:unmaximize", false},
      {"tuner", "window:set_decorations", false},
      {"floating-abc", "window:set_min_size", false},
      {"tuner", "window:set_max_size", false},
      {"floating-abc", "window:set_resizable", false},
      {"tuner", "window:start_dragging", false},
      // Shared by all.
      {"tuner", "window:inner_size", true},
      {"floating-x", "event:emit_to", true},
      {"tuner", "app:version", true},
      {"floating-x", "window:close", true},
      {"tuner", "path:join", true},
      {"floating-x", "resources:close", true},
      // Labels that match no pattern.
      {"Main", "app:version", false},
      {"main2", "app:version", false},
      {"tuners", "event:emit", false},
      {"floating", "event:emit", false},
      {"", "app:version", false},
      // Plug-in commands without an entry.
      {"main", "window:set_title", false},
      {"main", "window:set_focus", false},
      {"main", "window:hide", false},
      {"main", "window:minimize", false},
      {"main", "window:set_always_on_top", false},
      {"main", "window:set_position", false},
      {"main", "fs:remove", false},
      {"main", "fs:rename", false},
      {"main", "fs:copy_file", false},
      {"main", "fs:truncate", false},
      {"main", "fs:watch", false},
      {"main", "fs:read", false},
      {"main", "opener:open_path", false},
      {"main", "shell:execute", false},
      {"main", "menu:new", false},
      {"floating-1", "menu:popup", false},
      {"main", "tray:new", false},
      {"tuner", "tray:set_icon", false},
      {"main", "image:from_bytes", false},
      {"main", "app:register_listener", false},
      {"floating-1", "app:remove_listener", false},
  };
  for (const Case& c : cases) {
    const auto refusal = perms().refusal(c.window, c.command);
    if (c.allowed) {
      EXPECT_FALSE(refusal.has_value()) << c.window << " " << c.command;
    } else {
      EXPECT_EQ(refusal, "Command " + std::string(c.command) + " not allowed by ACL") << c.window;
    }
  }
}

TEST(CommandPermissions, DesktopCommandsAreNeverRefused) {
  for (const char* window : {"main", "floating-1", "tuner", "Main", "alphatab-print-9", ""}) {
    EXPECT_FALSE(perms().refusal(window, "transport_play").has_value());
    EXPECT_FALSE(perms().refusal(window, "is_primary_mouse_pressed").has_value());
    EXPECT_FALSE(perms().refusal(window, "save_alphatab_print_pdf").has_value());
  }
}

TEST(CommandPermissions, PluginHostingCommandsComeFromTheMainWindowOnly) {
  struct Case {
    const char* window;
    const char* command;
    bool local;
    bool admitted;
  };
  const Case cases[] = {
      {"main", "load_channel_plugin", true, true},     {"main", "open_instrument_plugin_ui", true, true},
      {"main", "get_plugin_vendor", true, true},       {"floating-1", "load_channel_plugin", true, false},
      {"tuner", "add_instrument_plugin", true, false}, {"alphatab-print-3", "open_channel_plugin_ui", true, false},
      {"Main", "remove_channel_plugin", true, false},  {"", "get_plugin_diagnostics", true, false},
      {"main", "add_instrument_plugin", false, false},  // a page that is not the application's own
      {"tuner", "transport_play", true, true},          // the other desktop commands stay open
      {"floating-1", "start_vst_scan", false, true},
      {"main", "get_channel_plugin_state", true, true}, {"floating-1", "get_channel_plugin_state", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(perms().admitsDesktopCommand(c.command, c.window, c.local), c.admitted) << c.window << " " << c.command;
    if (c.local) {
      const auto refusal = perms().refusal(c.window, c.command);
      EXPECT_EQ(refusal.has_value(), !c.admitted) << c.window << " " << c.command;
      if (refusal) {
        EXPECT_EQ(*refusal, "Command " + std::string(c.command) + " not allowed by ACL");
      }
    }
  }
  EXPECT_EQ(perms().desktopRestrictions().size(), 14u);
}

TEST(CommandPermissions, DuplicateGrantsAllowWhatOneAllowsAndForeignPagesMatchNothing) {
  EXPECT_EQ(perms().grantsFor("window:inner_size", "tuner").size(), 2u);
  EXPECT_EQ(perms().grantsFor("window:close", "tuner").size(), 1u);
  EXPECT_TRUE(perms().grantsFor("window:inner_size", "tuner", "", /*localOrigin=*/false).empty());
}

TEST(CommandPermissions, FileSystemGrantsCarryTheirScopeIds) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"fs:exists", 1},    {"fs:read_text_file", 2}, {"fs:mkdir", 3}, {"fs:write_text_file", 4}, {"fs:read_dir", 5},
      {"fs:read_file", 6}, {"fs:stat", 7},           {"fs:open", 8},  {"fs:write", 8},           {"fs:write_file", 8},
  };
  for (const auto& [command, id] : cases) {
    const auto grants = perms().grantsFor(command, "main");
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0]->scopeId, id) << command;
  }
}

TEST(CommandPermissions, RejectsBrokenData) {
  const std::string groups = R"("windowGroups":[{"name":"main","windows":["main"]}])";
  const std::string cases[] = {
      "not json",
      "{" + groups + R"(,"grants":[{"plugin":"a","groups":["nope"],"commands":["x"]}],"commandScopes":{}})",
      "{" + groups + R"(,"grants":[{"plugin":"a","groups":["main"],"commands":[""]}],"commandScopes":{}})",
      "{" + groups +
          R"(,"grants":[{"plugin":"a","groups":["main"],"commands":["x"],"scopes":{"x":2}}],"commandScopes":{}})",
      "{" + groups + R"(,"grants":[],"commandScopes":{"1":{"allow":["**"]}}})",
      "{" + groups + R"(,"grants":[{"plugin":"a","groups":["main"],"commands":["x"],"scopes":{"x":1}}],)" +
          R"("commandScopes":{"1":{"allow":["relative/**"]}}})",
      "{" + groups + R"(,"grants":[{"plugin":"a","groups":["main"],"commands":["x"],"scopes":{"x":1}}],)" +
          R"("commandScopes":{"1":{"allow":["$NOPE/**"]}}})",
      R"({"windowGroups":[{"name":"main","windows":[]}],"grants":[],"commandScopes":{}})",
      R"({"windowGroups":[{"name":["main"],"windows":["main"]}],"grants":[],"commandScopes":{}})",
      "{" + groups +
          R"(,"grants":[{"plugin":"a","groups":["main"],"commands":["x"],"copies":"2"}],"commandScopes":{}})",
      "{" + groups + R"(,"grants":{},"commandScopes":[]})",
      "[]",
      "{" + groups +
          R"(,"grants":[],"commandScopes":{},"desktopCommands":[{"windows":["main"],"commands":["fs:read"]}]})",
      "{" + groups + R"(,"grants":[],"commandScopes":{},"desktopCommands":[{"windows":[],"commands":["a"]}]})",
      "{" + groups +
          R"(,"grants":[],"commandScopes":{},"desktopCommands":[{"windows":["main"],"commands":["a","a"]}]})",
      "{" + groups + R"(,"grants":[],"commandScopes":{},"desktopCommands":{}})",
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(CommandPermissions::fromJson(text), std::invalid_argument) << text;
  }
}

}  // namespace
