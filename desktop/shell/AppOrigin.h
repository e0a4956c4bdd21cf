#pragma once

#include <QUrl>

namespace VELMOR::SHELL {

// The application's own pages are served from velmor-app://localhost/.
inline constexpr char kAppScheme[] = "velmor-app";
inline constexpr char kAppHost[] = "localhost";

inline bool isAppUrl(const QUrl& url) {
  return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) && url.port() == -1 &&
         url.userInfo().isEmpty();
}

// "index.html", "/tuner", "floating?payload=1" -> velmor-app://localhost/...;
// anything with a scheme of its own is taken as it is.
QUrl pageUrl(const std::string& page);

}  // namespace VELMOR::SHELL
