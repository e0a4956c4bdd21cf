#include "ApplicationContext.h"

#include "AssetTable.h"
#include "CommandPermissions.h"

#include <stdexcept>

namespace VELMOR::SHELL {

nlohmann::json ApplicationContext::pluginSettings() const {
  return {
      {"updater",
       {{"endpoints", updater.endpoints},
        {"pubkey", updater.publicKey},
        {"windows", {{"installMode", updater.windowsInstallMode}}}}},
      {"deep-link", {{"desktop", {{"schemes", deepLinkSchemes}}}}},
  };
}

ApplicationContext buildApplicationContext() {
  ApplicationContext context;
  context.productName = "velmor";
  context.version = VELMOR_VERSION;
  context.identifier = "com.velmor.app";
  context.devUrl = "http://localhost:1420/";
  context.frontendDist = "../dist";
  context.icons = {"icons/32x32.png",       "icons/128x128.png", "icons/128x128@2x.png",
                   "icons/128x128@2x.png", "icons/icon.icns",   "icons/icon.ico"};
  const std::string endpoint = VELMOR_UPDATER_ENDPOINT;
  if (!endpoint.empty()) context.updater.endpoints.push_back(endpoint);
  context.updater.publicKey = VELMOR_UPDATER_PUBKEY;
  context.deepLinkSchemes = {"velmor"};

  const auto version = SemanticVersion::parse(context.version);
  if (!version) throw std::logic_error("the build's version \"" + context.version + "\" is not a semantic version");
  context.package = PackageInfo{context.productName, *version, {"you"}, "A tablature editor and player.", "velmor"};
  context.assets = &uiAssets();
  context.permissions = &CommandPermissions::builtIn();
  return context;
}

}  // namespace VELMOR::SHELL
