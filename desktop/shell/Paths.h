#pragma once

#include <string>

namespace VELMOR::SHELL {

// The per-user folders of the application, named by its identifier (XDG layout).
struct Paths {
  std::string appConfig;     // $XDG_CONFIG_HOME/<identifier>
  std::string appData;       // $XDG_DATA_HOME/<identifier>
  std::string appLocalData;  // same as appData on Linux
  std::string appLog;        // <appData>/logs
  std::string appCache;      // $XDG_CACHE_HOME/<identifier>
  std::string download;      // the user's downloads folder
  std::string home;
  std::string temp;      // the per-user runtime folder
  std::string resource;  // the folder of the executable

  static Paths forIdentifier(const std::string& identifier);
  // A role name of the page ("AppConfig", "AppLog", "Download", ...) -> folder; empty when unknown.
  std::string byRole(const std::string& role) const;
};

}  // namespace VELMOR::SHELL
