// The catalog's address, the paths below it and the rule for redirects: the access token goes
// only to the catalog's own origin.
#include <gtest/gtest.h>

#include "shell/CatalogAddress.h"

using namespace VELMOR::SHELL;

namespace {

const CatalogAddress kCatalog = catalogAddressFrom("https://tabs.velmor.test/");

TEST(CatalogAddressTest, ReadsOnlyAnHttpsOriginWithoutCredentials) {
  struct Case {
    const char* configured;
    const char* base;  // empty: refused
  } cases[] = {
      {"https://tabs.velmor.test/", "https://tabs.velmor.test/api"},
      {"  https://tabs.velmor.test//srv//  ", "https://tabs.velmor.test//srv/api"},
      {"https://tabs.velmor.test:8443", "https://tabs.velmor.test:8443/api"},
      {"http://tabs.velmor.test", ""},
      {"https://user:secret@tabs.velmor.test", ""},
      {"", ""},
      {"not a url", ""},
  };
  for (const Case& c : cases) {
    const CatalogAddress a = catalogAddressFrom(c.configured);
    EXPECT_EQ(a.valid() ? a.base.toString().toStdString() : std::string(), c.base) << c.configured;
    if (!a.valid()) {
      EXPECT_FALSE(a.problem.empty()) << c.configured;
    }
  }
}

TEST(CatalogAddressTest, APathStaysBelowTheBase) {
  struct Case {
    const char* path;
    const char* url;  // empty: refused
  } cases[] = {
      {"/tabs-search?q=a%20b&limit=40", "https://tabs.velmor.test/api/tabs-search?q=a%20b&limit=40"},
      {"/tabs/7/download", "https://tabs.velmor.test/api/tabs/7/download"},
      {"tabs/7", ""},
      {"/../admin", ""},
      {"/%2e%2e/admin", ""},
      {"//elsewhere.test/x", ""},
      {"/tabs\\7", ""},
      {"/tabs 7", ""},
      {"@elsewhere.test/x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogUrl(kCatalog, c.path).toString(QUrl::FullyEncoded).toStdString(), c.url) << c.path;
  }
}

TEST(CatalogAddressTest, TheTokenFollowsARedirectOnlyToTheCatalogsOrigin) {
  const QUrl from("https://tabs.velmor.test/api/tabs/7/download");
  struct Case {
    const char* location;
    const char* target;  // empty: not followed
    bool withToken;
  } cases[] = {
      {"/files/7.gp", "https://tabs.velmor.test/files/7.gp", true},
      {"https://TABS.velmor.test:443/files/7.gp", "https://tabs.velmor.test:443/files/7.gp", true},
      {"https://cdn.elsewhere.test/7.gp?sig=1", "https://cdn.elsewhere.test/7.gp?sig=1", false},
      {"https://tabs.velmor.test:8443/files/7.gp", "https://tabs.velmor.test:8443/files/7.gp", false},
      {"//cdn.elsewhere.test/7.gp", "https://cdn.elsewhere.test/7.gp", false},
      {"http://tabs.velmor.test/files/7.gp", "", false},
      {"https://user:pw@cdn.elsewhere.test/7.gp", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const RedirectHop hop = redirectHop(kCatalog, from, QByteArray(c.location));
    EXPECT_EQ(hop.target.toString().toStdString(), c.target) << c.location;
    EXPECT_EQ(hop.withToken, c.withToken) << c.location;
    EXPECT_EQ(hop.refusal.empty(), c.target[0] != '\0') << c.location;
  }
}

}  // namespace
