#pragma once

#include "AccessScope.h"
#include "SemanticVersion.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VELMOR::SHELL {

class AssetTable;
class CommandPermissions;

// The self-updater's configuration. Both values are settings of the build
// (VELMOR_UPDATER_ENDPOINT, VELMOR_UPDATER_PUBKEY); without an endpoint, or without a
// key, the updater is inert: it never checks, downloads or installs anything.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS update feed URLs
  std::string publicKey;               // the minisign public-key file, base64 as a whole
  std::string windowsInstallMode = "passive";
  bool active() const { return !endpoints.empty() && !publicKey.empty(); }
};

// The maker's servers the pages talk to: settings of the build (VELMOR_APP_SERVER,
// VELMOR_WEBSITE, VELMOR_ANALYTICS_URL, VELMOR_ANALYTICS_SITE_ID, VELMOR_ANALYTICS_HOST),
// all empty by default. A service whose address is empty stays inert.
struct ServiceAddresses {
  std::string appServer;          // application server; its API lives under /api
  std::string website;            // the maker's web site
  std::string analytics;          // analytics base; reports go to /api/send
  std::string analyticsSiteId;    // the site identifier of every report
  std::string analyticsHostName;  // the host name every report names
};

// The default window icon: 32 x 32 pixels, 8-bit RGBA, rows top to bottom, no gaps.
struct WindowIcon {
  static constexpr int kSize = 32;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string buildPackageName;
};

// What the application is and how it is configured: fixed data of the build, made
// once at start-up by buildApplicationContext() and read-only from then on.
struct ApplicationContext {
  std::string productName;                    // "velmor"
  std::string version;                        // the project version of the build
  std::string identifier;                     // "com.velmor.app": names the per-user folders
  std::string devUrl;                         // development builds only: the page server
  std::string frontendDist;                   // the web UI's build output, relative to the configuration
  std::vector<std::string> icons;             // packaging icons, in order
  std::optional<std::string> securityPolicy;  // none: pages are served exactly as built
  UpdaterSettings updater;
  ServiceAddresses services;
  std::vector<std::string> deepLinkSchemes;  // "velmor"
  PackageInfo package;
  const WindowIcon* windowIcon = nullptr;           // given to every window
  const AssetTable* assets = nullptr;               // the web user interface
  const CommandPermissions* permissions = nullptr;  // window command permissions and scopes

  // The plug-in settings keyed by plug-in name: "updater" {endpoints, pubkey, windows:
  // {installMode}} and "deep-link" {desktop: {schemes}}.
  nlohmann::json pluginSettings() const;
  // The application's per-user folders (configuration, logs, downloads).
  FolderRoles folders() const { return FolderRoles::forCurrentUser(identifier); }
};

// Assembles the context; reads nothing outside the program. Throws std::logic_error
// when the build's own data is faulty (reported at start-up as a fatal error).
ApplicationContext buildApplicationContext();

}  // namespace VELMOR::SHELL
