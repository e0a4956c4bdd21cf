/*
 * Decides whether a path or URL may be reached by testing it against lists of allowed and denied
 * entries. Path patterns are split once, when added, into a literal base and a wildcard tail,
 * while links in the base are resolved again at every check, so the answer follows the disk as it
 * is then. A checked path is resolved by resolveScopePath(), cut into components and compared with
 * the denied entries before the allowed ones. URLs skip those steps and are globbed as whole text.
 * Role names such as "$APPLOG" must go through FolderRoles::expand() before a pattern is added,
 * because parsePattern() rejects them.
 */
#include "AccessScope.h"

#include "Glob.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace VELMOR::SHELL {
namespace {

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > i) out.emplace_back(path.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// A HOME that is unset or relative is passed over in favour of the password entry of the effective
// user. An empty result means no home is known; xdgFolder() hands that on as an empty folder.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

std::string xdgFolder(const char* variable, const std::string& fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/" + fallbackBelowHome;
}

}  // namespace

FolderRoles FolderRoles::forCurrentUser(std::string_view identifier) {
  const std::string id(identifier);
  FolderRoles roles;
  const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
  const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
  // An unknown folder must stay empty: joined anyway it would become "/<id>", a folder directly
  // below the root, and expand() could no longer refuse the role.
  if (!config.empty()) roles.appConfig = config + "/" + id;
  if (!data.empty()) roles.appLog = data + "/" + id + "/logs";
  roles.downloads = xdgFolder("XDG_DOWNLOAD_DIR", "Downloads");
  return roles;
}

std::string FolderRoles::expand(std::string_view pattern) const {
  if (pattern.empty() || pattern.front() != '$') return std::string(pattern);
  const std::size_t slash = pattern.find('/');
  const std::string_view role = pattern.substr(0, slash);
  const std::string* folder = nullptr;
  if (role == "$APPCONFIG")
    folder = &appConfig;
  else if (role == "$APPLOG")
    folder = &appLog;
  else if (role == "$DOWNLOAD")
    folder = &downloads;
  else
    throw std::invalid_argument("unknown folder role in scope pattern: " + std::string(pattern));
  if (folder->empty()) throw std::invalid_argument("no folder for " + std::string(role));
  return *folder + std::string(slash == std::string_view::npos ? "" : pattern.substr(slash));
}

std::optional<std::string> resolveScopePath(std::string_view path, std::string_view baseDir) {
  // A NUL would end the string early at c_str(), so the system calls below would look at a shorter
  // path than the one compared with the patterns.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string full;
  if (path.front() == '/') {
    full = path;
  } else {
    if (baseDir.empty() || baseDir.front() != '/' || baseDir.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    full = std::string(baseDir) + "/" + std::string(path);
  }
  const std::vector<std::string> parts = splitComponents(full);
  std::string current;  // "" stands for the root
  bool exists = true;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    // Refused rather than collapsed, because after a link the parent on disk is the parent of the
    // link's target, not the component written before it.
    if (part == "..") return std::nullopt;
    std::string next = current + "/" + part;
    if (exists) {
      struct stat st {};
      if (::lstat(next.c_str(), &st) != 0) {
        exists = false;  // the rest does not exist yet: kept as given
      } else if (S_ISLNK(st.st_mode)) {
        char buffer[PATH_MAX];
        // realpath() follows the whole chain of links, so `current` remains a link-free prefix for
        // the next component. With "/home/u/l" linking to "/data", the path "/home/u/l/f" becomes
        // "/data/f".
        if (::realpath(next.c_str(), buffer) == nullptr) return std::nullopt;  // dangling or looping
        next = buffer;
        // Back to the empty form of the root, otherwise the next component would be joined as
        // "//x".
        if (next == "/") next.clear();
      }
    }
    current = std::move(next);
  }
  return current.empty() ? std::string("/") : current;
}

AccessScope::PathEntry AccessScope::parsePattern(std::string_view pattern) {
  if (pattern.find('\0') != std::string_view::npos ||
      !(pattern.starts_with('/') || pattern == "**" || pattern.starts_with("**/"))) {
    throw std::invalid_argument("scope path pattern must be absolute: " + std::string(pattern));
  }
  PathEntry entry;
  bool inTail = false;
  for (std::string& part : splitComponents(pattern)) {
    if (part == "..") throw std::invalid_argument("scope path pattern with '..': " + std::string(pattern));
    if (part == ".") continue;
    if (!inTail && part.find('*') != std::string::npos) inTail = true;
    if (inTail)
      entry.tail.push_back(std::move(part));
    else
      entry.base += "/" + part;
  }
  if (entry.base.empty()) entry.base = "/";
  return entry;
}

namespace {

// Matches tail components from `ti` against path components from `ri`; both must run out together,
// so an empty tail accepts just the base itself. For "**" each possible number of skipped levels
// is tried: {"**", "x"} against {"a", "b", "x"} fails for k = 0 and 1 and succeeds at k = 2.
// Starting at k = ri lets an inner "**" stand for no level at all.
bool matchTail(const std::vector<std::string>& tail, std::size_t ti, const std::vector<std::string>& rest,
               std::size_t ri) {
  if (ti == tail.size()) return ri == rest.size();
  if (tail[ti] == "**") {
    if (ti + 1 == tail.size()) return rest.size() > ri;  // "<folder>/**": at least one level
    for (std::size_t k = ri; k <= rest.size(); ++k) {
      if (matchTail(tail, ti + 1, rest, k)) return true;
    }
    return false;
  }
  return ri < rest.size() && globMatch(tail[ti], rest[ri]) && matchTail(tail, ti + 1, rest, ri + 1);
}

}  // namespace

// The base is resolved like the checked path, so both sides are compared in link-free form. A
// pattern below a linked folder thus still matches files whose resolved path lies at the link's
// target.
bool AccessScope::matches(const PathEntry& entry, const std::vector<std::string>& resolved) {
  if (entry.base == "/" && entry.tail.size() == 1 && entry.tail[0] == "**") return true;  // "**": every path
  const std::optional<std::string> base = resolveScopePath(entry.base);
  if (!base) return false;
  const std::vector<std::string> baseParts = splitComponents(*base);
  // Keeps the index in the loop and the iterator offset below within `resolved`.
  if (resolved.size() < baseParts.size()) return false;
  for (std::size_t i = 0; i < baseParts.size(); ++i) {
    if (resolved[i] != baseParts[i]) return false;
  }
  const std::vector<std::string> rest(resolved.begin() + static_cast<std::ptrdiff_t>(baseParts.size()), resolved.end());
  return matchTail(entry.tail, 0, rest, 0);
}

AccessScope& AccessScope::allow(std::string_view pathPattern) {
  allowedPaths_.push_back(parsePattern(pathPattern));
  return *this;
}

AccessScope& AccessScope::deny(std::string_view pathPattern) {
  deniedPaths_.push_back(parsePattern(pathPattern));
  return *this;
}

AccessScope& AccessScope::allowUrl(std::string_view urlPattern) {
  allowedUrls_.emplace_back(urlPattern);
  return *this;
}

AccessScope& AccessScope::denyUrl(std::string_view urlPattern) {
  deniedUrls_.emplace_back(urlPattern);
  return *this;
}

// The path is stored without parsing, so a "*" in a real file name stays literal. The empty tail
// limits the match to this one path. Nothing is validated here: a relative path is accepted but
// matches nothing, because matches() resolves the base without a base folder.
AccessScope& AccessScope::allowFile(std::string_view path) {
  allowedPaths_.push_back(PathEntry{std::string(path), {}});
  return *this;
}

// Two entries are needed because neither "*" nor a final "**" matches the folder itself; the entry
// with the empty tail covers that. As in allowFile(), wildcards in the given path are literal.
AccessScope& AccessScope::allowDirectory(std::string_view path, bool recursive) {
  allowedPaths_.push_back(PathEntry{std::string(path), {}});
  allowedPaths_.push_back(PathEntry{std::string(path), {recursive ? "**" : "*"}});
  return *this;
}

// The order in which scopes are merged does not affect the result, since checkPath() and
// urlRefusal() let a denied entry win wherever it stands in its list.
AccessScope& AccessScope::include(const AccessScope& other) {
  allowedPaths_.insert(allowedPaths_.end(), other.allowedPaths_.begin(), other.allowedPaths_.end());
  deniedPaths_.insert(deniedPaths_.end(), other.deniedPaths_.begin(), other.deniedPaths_.end());
  allowedUrls_.insert(allowedUrls_.end(), other.allowedUrls_.begin(), other.allowedUrls_.end());
  deniedUrls_.insert(deniedUrls_.end(), other.deniedUrls_.begin(), other.deniedUrls_.end());
  return *this;
}

PathCheck AccessScope::checkPath(std::string_view path, std::string_view baseDir) const {
  PathCheck check;
  // Filled in first so that every early return is a refusal with its message; just a match in the
  // allowed list clears it.
  check.error = "forbidden path: " + std::string(path);
  const std::optional<std::string> resolved = resolveScopePath(path, baseDir);
  if (!resolved) return check;
  const std::vector<std::string> parts = splitComponents(*resolved);
  for (const PathEntry& entry : deniedPaths_) {
    if (matches(entry, parts)) return check;
  }
  for (const PathEntry& entry : allowedPaths_) {
    if (matches(entry, parts)) {
      check.allowed = true;
      check.path = *resolved;
      check.error.clear();
      return check;
    }
  }
  return check;
}

std::optional<std::string> AccessScope::urlRefusal(std::string_view url) const {
  bool allowed = false;
  for (const std::string& pattern : allowedUrls_) {
    if (globMatch(pattern, url)) {
      allowed = true;
      break;
    }
  }
  // Runs over the denied patterns after the allowed ones, so a denial overrides an earlier match.
  // With no allowed pattern the flag stays false and every URL is refused.
  for (const std::string& pattern : deniedUrls_) {
    if (globMatch(pattern, url)) allowed = false;
  }
  if (allowed) return std::nullopt;
  return "Not allowed to open url " + std::string(url);
}

// Denied entries count too, so a scope that holds nothing but denials is not empty although it
// admits nothing.
bool AccessScope::empty() const {
  return allowedPaths_.empty() && deniedPaths_.empty() && allowedUrls_.empty() && deniedUrls_.empty();
}

}  // namespace VELMOR::SHELL
