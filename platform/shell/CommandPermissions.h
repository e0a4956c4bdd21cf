#pragma once

#include "AccessScope.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VELMOR::SHELL {

// One permission of one framework plug-in command for one group of windows.
struct CommandGrant {
  bool local = true;                         // only the application's own pages (served from the asset table) match
  std::vector<std::string> windowPatterns;   // glob rule of globMatch()
  std::vector<std::string> webviewPatterns;  // empty in the built-in data
  std::optional<std::uint64_t> scopeId;      // entry of the command scope table
};

// Scope patterns as written in the permission data: path patterns may start with a
// folder role ("$APPCONFIG", "$APPLOG", "$DOWNLOAD"), see FolderRoles.
struct ScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Which window may invoke which framework plug-in command, with the file and URL scopes
// that go with it. The built-in data is platform/shell/permissions.json, compiled into
// the program.
//
// Framework plug-in commands are named "<plugin>:<command>" ("fs:read_text_file",
// "window:inner_size"). An identifier without a ':' is one of the application's own
// desktop commands: every window may invoke them, except those the data restricts to
// named windows (the plug-in hosting commands, which reach module loading in the
// engine). A framework plug-in command without an entry is refused from every window.
//
// Read-only after construction; safe to share between threads.
class CommandPermissions {
 public:
  // The data compiled into the program, parsed on first use. A fault in it throws
  // std::logic_error (a broken build, never a user error).
  static const CommandPermissions& builtIn();

  // Parses permission data; throws std::invalid_argument naming the fault (unknown
  // window group, empty pattern, scope id without a table entry or never used, ...).
  static CommandPermissions fromJson(std::string_view text);

  static bool isPluginCommand(std::string_view command);

  // The grants of `command` that apply to an invocation from the window `windowLabel`
  // (and web view `webviewLabel`); `localOrigin` tells whether the invoking page is the
  // application's own content. Empty when the invocation is refused.
  std::vector<const CommandGrant*> grantsFor(std::string_view command, std::string_view windowLabel,
                                             std::string_view webviewLabel = {}, bool localOrigin = true) const;

  // Whether a desktop command may be invoked from the window `windowLabel`: always,
  // unless the data restricts it; a restricted one only from the named windows and
  // only by the application's own content.
  bool admitsDesktopCommand(std::string_view command, std::string_view windowLabel, bool localOrigin = true) const;

  // Nothing when the window (a page of the application's own content) may invoke
  // `command`, else the refusal text "Command <command> not allowed by ACL".
  std::optional<std::string> refusal(std::string_view windowLabel, std::string_view command) const;

  // The scope an admitted invocation runs under: the command scopes of the applying
  // grants together with the global scope of the command's plug-in, with folder roles
  // resolved by `roles`. The caller adds the run-time additions (dialog picks, drops)
  // with AccessScope::include. Empty when nothing applies.
  AccessScope scopeFor(std::string_view command, std::string_view windowLabel, const FolderRoles& roles) const;

  // Whether desktop commands are checked against the framework grants: never (the
  // restricted ones have their own table, desktopRestrictions()).
  static constexpr bool appCommandsChecked() { return false; }

  const std::map<std::string, std::vector<CommandGrant>, std::less<>>& grants() const { return grants_; }
  // Restricted desktop commands, each with the window patterns that may invoke it.
  const std::map<std::string, std::vector<std::string>, std::less<>>& desktopRestrictions() const {
    return desktopRestrictions_;
  }
  const std::map<std::uint64_t, ScopePatterns>& commandScopes() const { return commandScopes_; }
  const std::map<std::string, ScopePatterns, std::less<>>& globalScopes() const { return globalScopes_; }
  // The window groups by name ("main", "floating", "tuner"), each its window patterns.
  const std::map<std::string, std::vector<std::string>, std::less<>>& windowGroups() const { return windowGroups_; }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
  std::map<std::string, std::vector<std::string>, std::less<>> desktopRestrictions_;
  std::map<std::uint64_t, ScopePatterns> commandScopes_;
  std::map<std::string, ScopePatterns, std::less<>> globalScopes_;
  std::map<std::string, std::vector<std::string>, std::less<>> windowGroups_;
};

}  // namespace VELMOR::SHELL
