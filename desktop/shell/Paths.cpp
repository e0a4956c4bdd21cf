#include "shell/Paths.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdlib>

#include "os/UserPaths.h"

namespace VELMOR::SHELL {

namespace {
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // XDG variables must be absolute; a relative one is ignored, as the XDG rules say.
  if (v && *v == '/') return v;
  return fallback;
}
}  // namespace

Paths Paths::forIdentifier(const std::string& identifier) {
  Paths p;
  const char* home = std::getenv("HOME");
  p.home = home ? home : "/";
  const std::string config = envOr("XDG_CONFIG_HOME", OS::joinPath(p.home, ".config"));
  const std::string data = envOr("XDG_DATA_HOME", OS::joinPath(p.home, ".local/share"));
  const std::string cache = envOr("XDG_CACHE_HOME", OS::joinPath(p.home, ".cache"));
  p.appConfig = OS::joinPath(config, identifier);
  p.appData = OS::joinPath(data, identifier);
  p.appLocalData = p.appData;
  p.appLog = OS::joinPath(p.appData, "logs");
  p.appCache = OS::joinPath(cache, identifier);
  QString dl = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  p.download = dl.isEmpty() ? OS::joinPath(p.home, "Downloads") : dl.toStdString();
  p.temp = OS::userTempDirectory();
  if (QCoreApplication::instance()) p.resource = QCoreApplication::applicationDirPath().toStdString();
  return p;
}

std::string Paths::byRole(const std::string& role) const {
  if (role == "AppConfig") return appConfig;
  if (role == "AppData") return appData;
  if (role == "AppLocalData") return appLocalData;
  if (role == "AppLog") return appLog;
  if (role == "AppCache") return appCache;
  if (role == "Download") return download;
  if (role == "Home") return home;
  if (role == "Temp") return temp;
  if (role == "Resource") return resource;
  return {};
}

}  // namespace VELMOR::SHELL
