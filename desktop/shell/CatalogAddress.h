#pragma once

#include <QByteArray>
#include <QUrl>
#include <string>

namespace VELMOR::SHELL {

// Where the online tab catalog's requests go: the configured https origin (with its path,
// trailing slashes dropped) followed by /api; invalid with the reason in `problem` otherwise.
struct CatalogAddress {
  QUrl base;
  std::string problem;
  bool valid() const { return problem.empty(); }
};
CatalogAddress catalogAddressFrom(const std::string& configured);

// True when both URLs have one scheme, host and port (a missing port counts as the scheme's).
bool sameOrigin(const QUrl& a, const QUrl& b);

// The request a catalog URL names for `path` (below the base, such as "/tabs/7/download?x=1");
// invalid when the path would leave the base's origin or folder.
QUrl catalogUrl(const CatalogAddress& address, const std::string& path);

// Where a redirect answered at `from` leads, and whether the catalog's access token goes with it:
// only a target of the catalog's own origin gets it; any other origin is asked without it. Only
// https targets are followed.
struct RedirectHop {
  QUrl target;
  bool withToken = false;
  std::string refusal;  // why the redirect is not followed; empty when it is
};
RedirectHop redirectHop(const CatalogAddress& address, const QUrl& from, const QByteArray& location);

}  // namespace VELMOR::SHELL
