/*
 * Turns JSON permission data into lookup tables and answers from them which window may run which
 * command, and with what path and URL scope. fromJson() loads and cross-checks everything up
 * front, so the queries can rely on consistent tables. Commands of the form "plugin:command" need
 * a matching grant, while names without a colon are judged by the desktop restrictions alone.
 * refusal() gives the yes or no, and scopeFor() then builds the AccessScope from the same grants.
 * Every query is const and works on the loaded tables without changing them.
 */
#include "CommandPermissions.h"

#include "Glob.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

// Neither array declares a size, so builtIn() gets the length of the text by subtracting the two
// addresses.
extern "C" const unsigned char velmor_permissions_json[];
extern "C" const unsigned char velmor_permissions_json_end[];

namespace VELMOR::SHELL {
namespace {

using nlohmann::json;

// Gives data faults one exception type and one prefix, which builtIn() relies on. Being noreturn,
// it lets callers go on as if the tested condition held.
[[noreturn]] void fault(const std::string& what) { throw std::invalid_argument("permission data: " + what); }

// The result refers into `object` and is valid only as long as that value lives.
const json& member(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) fault(std::string("missing \"") + key + "\"");
  return object.at(key);
}

// Empty entries are faults, but an empty list is not; callers that need at least one entry test
// for that themselves.
std::vector<std::string> stringList(const json& value, const std::string& where) {
  if (!value.is_array()) fault(where + " is not a list");
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty())
      fault(where + " holds an empty or non-text entry");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// "allow" is required and "deny" optional. member() has already established that `value` is an
// object before "deny" is looked up.
ScopePatterns scopePatterns(const json& value, const std::string& where) {
  ScopePatterns scope;
  scope.allow = stringList(member(value, "allow"), where + ".allow");
  if (value.contains("deny")) scope.deny = stringList(value.at("deny"), where + ".deny");
  return scope;
}

// A URL pattern starts with a scheme ("https:", "mailto:"); everything else is a path.
bool isUrlPattern(std::string_view pattern) {
  // The text before the first colon must be a valid scheme: a letter, then letters, digits, "+",
  // "-" or ".". "mailto:*" is therefore a URL, while "/a:b" and "$APPLOG/a:b" are paths because
  // "/" and "$" are not allowed there.
  const std::size_t colon = pattern.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = pattern[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool CommandPermissions::isPluginCommand(std::string_view command) {
  return command.find(':') != std::string_view::npos;
}

// The sections are read in order of dependence: window groups and command scopes first, because
// grants refer to both by name or id, and the test for unused scopes after all grants are in. Any
// fault in the data ends in std::invalid_argument, so no partly filled object is returned.
CommandPermissions CommandPermissions::fromJson(std::string_view text) {
  json data;
  try {
    data = json::parse(text);
  } catch (const json::exception& e) {
    fault(std::string("not JSON: ") + e.what());
  }
  if (!data.is_object()) fault("not a JSON object");
  for (const char* key : {"windowGroups", "grants"}) {
    if (!member(data, key).is_array()) fault(std::string("\"") + key + "\" is not a list");
  }
  // Only the type is tested here. "globalScopes" may be absent altogether, whereas an absent
  // "commandScopes" faults at its member() call below.
  for (const char* key : {"commandScopes", "globalScopes"}) {
    if (data.contains(key) && !data.at(key).is_object()) fault(std::string("\"") + key + "\" is not an object");
  }
  CommandPermissions out;
  try {
    for (const json& group : member(data, "windowGroups")) {
      const std::string name = member(group, "name").get<std::string>();
      std::vector<std::string> windows = stringList(member(group, "windows"), "window group " + name);
      if (windows.empty()) fault("window group " + name + " has no window pattern");
      if (!out.windowGroups_.emplace(name, std::move(windows)).second) fault("window group " + name + " twice");
    }

    for (const auto& [id, scope] : member(data, "commandScopes").items()) {
      std::uint64_t key = 0;
      try {
        std::size_t used = 0;
        key = std::stoull(id, &used);
        // std::stoull stops at the first character that is no digit: "12x" yields 12 with `used` =
        // 2 of 3. The exception thrown here is caught just below, so it ends in the same message
        // as text without digits or a number out of range.
        if (used != id.size()) throw std::invalid_argument(id);
      } catch (const std::exception&) {
        fault("scope id " + id + " is not a number");
      }
      out.commandScopes_.emplace(key, scopePatterns(scope, "scope " + id));
    }
    std::set<std::uint64_t> usedScopes;

    for (const json& row : member(data, "grants")) {
      const std::string plugin = member(row, "plugin").get<std::string>();
      // The colon separates plug-in from command in the keys of `grants_`, and scopeFor() cuts at
      // the first one, so a name holding a colon would be split in the wrong place.
      if (plugin.empty() || plugin.find(':') != std::string::npos) fault("bad plug-in name " + plugin);
      const int copies = row.value("copies", 1);
      if (copies < 1) fault("grant row of " + plugin + " with copies < 1");
      // Defaults to an empty object, so the lookups below need no test for rows without scopes.
      const json scopes = row.value("scopes", json::object());
      for (const std::string& command : stringList(member(row, "commands"), "commands of " + plugin)) {
        std::optional<std::uint64_t> scopeId;
        if (scopes.contains(command)) {
          scopeId = scopes.at(command).get<std::uint64_t>();
          if (!out.commandScopes_.contains(*scopeId)) fault("scope id " + std::to_string(*scopeId) + " has no entry");
          usedScopes.insert(*scopeId);
        }
        // Rows naming the same command add to one list. A row without groups still creates the
        // key, but with no grant, so the command stays refused.
        std::vector<CommandGrant>& list = out.grants_[plugin + ":" + command];
        for (const std::string& groupName : stringList(member(row, "groups"), "groups of " + plugin)) {
          const auto group = out.windowGroups_.find(groupName);
          if (group == out.windowGroups_.end()) fault("unknown window group " + groupName);
          // The group's patterns are copied into each grant. Two groups with "copies" 2 give four
          // grants, all carrying the same scope id, which is why scopeFor() removes repeats.
          for (int i = 0; i < copies; ++i) list.push_back(CommandGrant{true, group->second, {}, scopeId});
        }
      }
      // The loop above looks scopes up by listed command, so a scope under a misspelled name would
      // be dropped silently; this reverse pass turns it into a fault.
      for (const auto& [command, id] : scopes.items()) {
        bool listed = false;
        for (const json& c : row.at("commands")) listed = listed || c == command;
        if (!listed) fault("scope for unlisted command " + plugin + ":" + command);
      }
    }
    if (data.contains("desktopCommands")) {
      const json& rows = data.at("desktopCommands");
      if (!rows.is_array()) fault("\"desktopCommands\" is not a list");
      for (const json& row : rows) {
        std::vector<std::string> windows = stringList(member(row, "windows"), "desktop command windows");
        if (windows.empty()) fault("desktop command row without a window pattern");
        for (const std::string& command : stringList(member(row, "commands"), "desktop commands")) {
          // refusal() sends names with a colon to the grants, so a desktop restriction on such a
          // name would have no effect.
          if (isPluginCommand(command)) fault("desktop command " + command + " names a plug-in");
          if (!out.desktopRestrictions_.emplace(command, windows).second)
            fault("desktop command " + command + " twice");
        }
      }
    }
    // An entry that no grant refers to could not influence any check, so it is treated as a
    // mistake in the data.
    for (const auto& [id, scope] : out.commandScopes_) {
      if (!usedScopes.contains(id)) fault("scope id " + std::to_string(id) + " is carried by no grant");
    }
    if (data.contains("globalScopes")) {
      for (const auto& [plugin, scope] : data.at("globalScopes").items()) {
        out.globalScopes_.emplace(plugin, scopePatterns(scope, "global scope " + plugin));
      }
    }
    // Every path pattern must parse; checked here so that a fault shows at start-up.
    const FolderRoles probe{"/probe-config", "/probe-log", "/probe-downloads"};
    // Adds the patterns to a throwaway scope just to run expand() and the parser, choosing between
    // URL and path as scopeFor() does. The probe folders keep the outcome independent of the
    // user's environment, and nothing on disk is read.
    auto checkPatterns = [&](const ScopePatterns& scope) {
      AccessScope s;
      for (const std::string& p : scope.allow) isUrlPattern(p) ? s.allowUrl(p) : s.allow(probe.expand(p));
      for (const std::string& p : scope.deny) isUrlPattern(p) ? s.denyUrl(p) : s.deny(probe.expand(p));
    };
    try {
      for (const auto& [id, scope] : out.commandScopes_) checkPatterns(scope);
      for (const auto& [plugin, scope] : out.globalScopes_) checkPatterns(scope);
    } catch (const std::invalid_argument& e) {
      // Gives errors from expand() and the pattern parser the same "permission data" prefix as the
      // other faults.
      fault(e.what());
    }
  } catch (const json::exception& e) {
    // fault() throws std::invalid_argument, which this handler does not catch, so messages raised
    // inside the block pass through unchanged.
    fault(std::string("malformed: ") + e.what());  // a member of the wrong type
  }
  return out;
}

// Parsed on the first call and shared afterwards; C++ makes the initialization of a local static
// thread-safe. If parsing throws, the static stays uninitialized and the next call tries again.
// The messages then read "built-in permission data: ...".
const CommandPermissions& CommandPermissions::builtIn() {
  static const CommandPermissions permissions = [] {
    const std::string_view text(reinterpret_cast<const char*>(velmor_permissions_json),
                                static_cast<std::size_t>(velmor_permissions_json_end - velmor_permissions_json));
    try {
      return fromJson(text);
    } catch (const std::invalid_argument& e) {
      throw std::logic_error(std::string("built-in ") + e.what());
    }
  }();
  return permissions;
}

// One matching pattern, for the webview or for the window, is enough; a grant with neither kind
// applies nowhere. The returned pointers lead into `grants_`, so they must not outlive this
// object. An unknown command gives an empty list, which refusal() treats as not allowed.
std::vector<const CommandGrant*> CommandPermissions::grantsFor(std::string_view command, std::string_view windowLabel,
                                                               std::string_view webviewLabel, bool localOrigin) const {
  std::vector<const CommandGrant*> out;
  const auto found = grants_.find(command);
  if (found == grants_.end()) return out;
  for (const CommandGrant& grant : found->second) {
    if (grant.local && !localOrigin) continue;
    bool applies = false;
    for (const std::string& pattern : grant.webviewPatterns) applies = applies || globMatch(pattern, webviewLabel);
    for (const std::string& pattern : grant.windowPatterns) applies = applies || globMatch(pattern, windowLabel);
    if (applies) out.push_back(&grant);
  }
  return out;
}

// The default is the reverse of that for plug-in commands: a command without a restriction is
// admitted before the origin is even looked at. Once restricted, it needs a local origin and a
// matching window label.
bool CommandPermissions::admitsDesktopCommand(std::string_view command, std::string_view windowLabel,
                                              bool localOrigin) const {
  const auto found = desktopRestrictions_.find(command);
  if (found == desktopRestrictions_.end()) return true;
  if (!localOrigin) return false;
  for (const std::string& pattern : found->second) {
    if (globMatch(pattern, windowLabel)) return true;
  }
  return false;
}

// An empty optional means the command may run; otherwise it holds the message for the caller.
std::optional<std::string> CommandPermissions::refusal(std::string_view windowLabel, std::string_view command) const {
  if (!isPluginCommand(command)) {
    if (admitsDesktopCommand(command, windowLabel)) return std::nullopt;
    return "Command " + std::string(command) + " not allowed by ACL";
  }
  if (!grantsFor(command, windowLabel).empty()) return std::nullopt;
  return "Command " + std::string(command) + " not allowed by ACL";
}

// Without an applying grant the scope stays empty and so refuses everything; the plug-in's global
// scope is not added either. Can throw std::invalid_argument although the data passed fromJson(),
// because a folder in `roles` may be empty, for instance when no home is known, while the probe
// folders there were not.
AccessScope CommandPermissions::scopeFor(std::string_view command, std::string_view windowLabel,
                                         const FolderRoles& roles) const {
  AccessScope scope;
  auto add = [&](const ScopePatterns& patterns) {
    for (const std::string& p : patterns.allow) isUrlPattern(p) ? scope.allowUrl(p) : scope.allow(roles.expand(p));
    for (const std::string& p : patterns.deny) isUrlPattern(p) ? scope.denyUrl(p) : scope.deny(roles.expand(p));
  };
  const std::vector<const CommandGrant*> applying = grantsFor(command, windowLabel);
  if (applying.empty()) return scope;
  std::set<std::uint64_t> seen;
  for (const CommandGrant* grant : applying) {
    // Several grants may carry one scope id, and insert() reports true only for the first, so its
    // patterns are added once. at() finds the entry because fromJson() rejects ids without one.
    if (grant->scopeId && seen.insert(*grant->scopeId).second) add(commandScopes_.at(*grant->scopeId));
  }
  const std::string_view plugin = command.substr(0, command.find(':'));
  // Global patterns join the command's own in one scope, so a global denial also overrides what
  // the command's scope allows.
  if (const auto global = globalScopes_.find(plugin); global != globalScopes_.end()) add(global->second);
  return scope;
}

}  // namespace VELMOR::SHELL
