#include "shell/ApplicationContext.h"
#include "shell/AssetTable.h"
#include "shell/CommandPermissions.h"
#include "shell/UpdateSignature.h"

#include <gtest/gtest.h>

using VELMOR::SHELL::buildApplicationContext;

namespace {

TEST(ApplicationContext, CarriesTheIdentityOfTheBuild) {
  const auto context = buildApplicationContext();
  EXPECT_EQ(context.productName, "velmor");
  EXPECT_EQ(context.identifier, "com.velmor.app");
  EXPECT_EQ(context.version, VELMOR_EXPECTED_VERSION);  // CMake's project version
  EXPECT_EQ(context.package.version.toString(), context.version);
  EXPECT_EQ(context.package.name, "velmor");
  EXPECT_EQ(context.deepLinkSchemes, std::vector<std::string>{"velmor"});
  ASSERT_EQ(context.icons.size(), 6u);
  EXPECT_EQ(context.icons[2], context.icons[3]);
  EXPECT_FALSE(context.securityPolicy.has_value());
  EXPECT_EQ(context.permissions, &VELMOR::SHELL::CommandPermissions::builtIn());
  ASSERT_NE(context.assets, nullptr);
  EXPECT_TRUE(context.assets->contains("/index.html"));
  EXPECT_TRUE(context.folders().appLog.ends_with("/com.velmor.app/logs"));
  ASSERT_NE(context.windowIcon, nullptr);
  EXPECT_EQ(context.windowIcon->rgba.size(), 4096u);
  EXPECT_EQ(context.windowIcon->rgba[3], 0u);                         // corner transparent
  EXPECT_EQ(context.windowIcon->rgba[(16 * 32 + 16) * 4 + 3], 255u);  // centre opaque
}

TEST(ApplicationContext, UpdaterIsInertUnlessConfiguredAndItsKeyParses) {
  const auto context = buildApplicationContext();
  const auto settings = context.pluginSettings();
  EXPECT_EQ(settings["updater"]["windows"]["installMode"], "passive");
  EXPECT_EQ(settings["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"velmor"}));
  EXPECT_EQ(context.updater.active(), !context.updater.endpoints.empty() && !context.updater.publicKey.empty());
  for (const std::string& endpoint : context.updater.endpoints) EXPECT_TRUE(endpoint.starts_with("https://"));
  if (!context.updater.publicKey.empty()) {
    std::string error;
    EXPECT_TRUE(VELMOR::SHELL::parseMinisignPublicKey(context.updater.publicKey, &error)) << error;
  }
}

}  // namespace
