#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VELMOR::SHELL {

// The absolute folders that the roles of a scope pattern stand for:
//   "$APPCONFIG" the application configuration folder, "$APPLOG" the application log
//   folder, "$DOWNLOAD" the user's downloads folder.
struct FolderRoles {
  std::string appConfig;
  std::string appLog;
  std::string downloads;

  // The folders of the application `identifier` for the calling user:
  // $XDG_CONFIG_HOME/<id> (default ~/.config/<id>), $XDG_DATA_HOME/<id>/logs (default
  // ~/.local/share/<id>/logs) and $XDG_DOWNLOAD_DIR (default ~/Downloads).
  static FolderRoles forCurrentUser(std::string_view identifier);

  // `pattern` with a leading role replaced by its folder; other patterns unchanged.
  // Throws std::invalid_argument for an unknown role or a role whose folder is empty.
  std::string expand(std::string_view pattern) const;
};

// The outcome of a path check. `path` is the absolute path with links resolved: the one
// the operation must use, so that what was checked is what is touched.
struct PathCheck {
  bool allowed = false;
  std::string path;
  std::string error;  // "forbidden path: <path as given>" when refused
};

// Which paths and URLs an admitted command may reach: allowed entries, then denied
// entries; a path or URL is admitted when it matches an allowed entry and no denied one.
//
// Path patterns are absolute and "/"-separated and are matched component by component,
// never as plain text ("/a/velmor/**" does not admit "/a/velmorX/f"):
//   - "*" inside a component stands for any run of characters within that component;
//   - a component "**" stands for any number of folder levels; at the end of a pattern
//     it needs at least one, so "<folder>/**" admits everything below the folder but not
//     the folder itself;
//   - "**" alone admits every absolute path.
// Before matching, both the checked path and the fixed part of each pattern are made
// absolute and their links are resolved, so a link cannot lead out of an allowed folder.
// A path with a ".." component, a NUL byte or a dangling link on the way is refused.
//
// URL patterns are matched against the whole URL, "*" standing for any run of characters.
class AccessScope {
 public:
  AccessScope& allow(std::string_view pathPattern);
  AccessScope& deny(std::string_view pathPattern);
  AccessScope& allowUrl(std::string_view urlPattern);
  AccessScope& denyUrl(std::string_view urlPattern);

  // What the user handed over at run time. A file picked in an open or save dialog: that
  // one path only (its siblings stay refused). A folder picked in a folder dialog: the
  // folder and its direct entries, or the folder and everything below it when
  // `recursive` (a dropped folder is recursive).
  AccessScope& allowFile(std::string_view path);
  AccessScope& allowDirectory(std::string_view path, bool recursive);

  // Adds every entry of `other`, allowed and denied alike.
  AccessScope& include(const AccessScope& other);

  // Checks `path`; a relative path is resolved against `baseDir` (which must then be
  // absolute) first.
  PathCheck checkPath(std::string_view path, std::string_view baseDir = {}) const;
  bool isAllowed(std::string_view path) const { return checkPath(path).allowed; }

  // "Not allowed to open url <url>" when `url` is outside the scope.
  std::optional<std::string> urlRefusal(std::string_view url) const;
  bool isUrlAllowed(std::string_view url) const { return !urlRefusal(url).has_value(); }

  bool empty() const;

 private:
  struct PathEntry {
    std::string base;               // absolute, wildcard-free leading part
    std::vector<std::string> tail;  // remaining components; may hold "*" and "**"
  };
  static PathEntry parsePattern(std::string_view pattern);
  static bool matches(const PathEntry& entry, const std::vector<std::string>& resolved);

  std::vector<PathEntry> allowedPaths_;
  std::vector<PathEntry> deniedPaths_;
  std::vector<std::string> allowedUrls_;
  std::vector<std::string> deniedUrls_;
};

// `path` made absolute (against `baseDir` when relative) with "." and empty components
// dropped and every link of its existing part resolved; the part that does not exist
// yet is appended as given. Nothing when the path is empty, relative without an
// absolute `baseDir`, holds a ".." component or a NUL byte, or passes a dangling link.
std::optional<std::string> resolveScopePath(std::string_view path, std::string_view baseDir = {});

}  // namespace VELMOR::SHELL
