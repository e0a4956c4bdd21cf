#include "shell/CatalogAddress.h"

namespace VELMOR::SHELL {

namespace {
int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }
}  // namespace

CatalogAddress catalogAddressFrom(const std::string& configured) {
  CatalogAddress out;
  const QString raw = QString::fromStdString(configured).trimmed();
  if (raw.isEmpty()) {
    out.problem = "no catalog address is set";
    return out;
  }
  QUrl url(raw, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    out.problem = "the catalog address is not a URL";
    return out;
  }
  if (url.scheme() != QLatin1String("https")) {
    out.problem = "the catalog address is not https://";
    return out;
  }
  if (!url.userInfo().isEmpty()) {
    out.problem = "the catalog address carries credentials";
    return out;
  }
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/api"));
  url.setQuery(QString());
  url.setFragment(QString());
  out.base = url;
  return out;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

QUrl catalogUrl(const CatalogAddress& address, const std::string& path) {
  if (!address.valid() || path.empty() || path[0] != '/' || path.find("//") != std::string::npos) return {};
  for (const char c : path)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == '#' || static_cast<unsigned char>(c) == 0x7f)
      return {};
  QUrl url(address.base.toString(QUrl::FullyEncoded) + QString::fromStdString(path), QUrl::StrictMode);
  if (!url.isValid() || !sameOrigin(url, address.base)) return {};
  // "/.." or "%2e%2e" must not climb out of the base folder.
  const QString base = address.base.path() + QLatin1Char('/');
  const QString at = url.adjusted(QUrl::NormalizePathSegments).path();
  if (!at.startsWith(base) || url.path() != at) return {};
  return url;
}

RedirectHop redirectHop(const CatalogAddress& address, const QUrl& from, const QByteArray& location) {
  RedirectHop hop;
  if (location.trimmed().isEmpty()) {
    hop.refusal = "a redirect without a Location";
    return hop;
  }
  const QUrl given = QUrl::fromEncoded(location.trimmed(), QUrl::StrictMode);
  if (!given.isValid()) {
    hop.refusal = "a redirect to an address that does not parse";
    return hop;
  }
  hop.target = from.resolved(given);
  hop.target.setFragment(QString());
  if (hop.target.scheme() != QLatin1String("https") || hop.target.host().isEmpty()) {
    hop.refusal = "a redirect away from https";
    hop.target = QUrl();
    return hop;
  }
  if (!hop.target.userInfo().isEmpty()) {
    hop.refusal = "a redirect to an address with credentials";
    hop.target = QUrl();
    return hop;
  }
  hop.withToken = sameOrigin(hop.target, address.base);
  return hop;
}

}  // namespace VELMOR::SHELL
