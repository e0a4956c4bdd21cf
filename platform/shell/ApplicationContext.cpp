/*
 * Puts together the application's fixed description from literals and build macros, and renders
 * the default window icon in memory. buildApplicationContext() returns the context by value but
 * fills it with plain pointers to the icon, the asset table and the permissions, which the context
 * does not own. Its first call also parses the built-in permission data, so faults there surface
 * at this point. pluginSettings() rewrites the updater and deep-link fields as JSON on each call.
 */
#include "ApplicationContext.h"

#include "AssetTable.h"
#include "CommandPermissions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace VELMOR::SHELL {
namespace {

// Until the packaging icons exist: a dark rounded square with an amber "V", drawn with
// anti-aliased edges.
WindowIcon drawWindowIcon() {
  WindowIcon icon;
  constexpr int n = WindowIcon::kSize;
  // Projects the point onto the line from a to b and clamps t to 0..1, so that beyond an end the
  // distance to that end point counts. The end points must differ, or the division is by zero.
  auto segmentDistance = [](double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
  };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Rounded square, corner radius 6.
      const double qx = std::max(std::abs(px - 16.0) - 10.0, 0.0);
      const double qy = std::max(std::abs(py - 16.0) - 10.0, 0.0);
      // Signed distance to the outline: 10 for the straight part plus 6 for the corner reaches the
      // icon's edge at 16. Pixel (0, 0) has qx = qy = 5.5, so the distance is about 1.8 and the
      // cover 0; pixel (0, 15) has qx = 5.5 and qy = 0, so it is -0.5 and the cover 1.
      const double outside = std::hypot(qx, qy) - 6.0;
      const double cover = std::clamp(0.5 - outside, 0.0, 1.0);
      const double stroke =
          std::min(segmentDistance(px, py, 9.0, 9.0, 16.0, 24.0), segmentDistance(px, py, 23.0, 9.0, 16.0, 24.0));
      // Full ink up to 1.2 pixels from the centre line, fading to none at 2.2.
      const double ink = std::clamp(2.2 - stroke, 0.0, 1.0);
      std::uint8_t* p = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
      p[0] = static_cast<std::uint8_t>(std::lround(0x1c + ink * (0xe8 - 0x1c)));
      p[1] = static_cast<std::uint8_t>(std::lround(0x1f + ink * (0xa3 - 0x1f)));
      p[2] = static_cast<std::uint8_t>(std::lround(0x24 + ink * (0x30 - 0x24)));
      p[3] = static_cast<std::uint8_t>(std::lround(cover * 255.0));
    }
  }
  return icon;
}

}  // namespace

// The doubled braces matter: nlohmann::json makes an object of a list only when each item is a
// pair that starts with a string, so a lone {"schemes", ...} would become a two-element array.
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
  context.icons = {"icons/32x32.png",      "icons/128x128.png", "icons/128x128@2x.png",
                   "icons/128x128@2x.png", "icons/icon.icns",   "icons/icon.ico"};
  const std::string endpoint = VELMOR_UPDATER_ENDPOINT;
  // An empty string in the list would make UpdaterSettings::active() count an endpoint as
  // configured.
  if (!endpoint.empty()) context.updater.endpoints.push_back(endpoint);
  context.updater.publicKey = VELMOR_UPDATER_PUBKEY;
  context.deepLinkSchemes = {"velmor"};
  context.services = {VELMOR_APP_SERVER, VELMOR_WEBSITE, VELMOR_ANALYTICS_URL, VELMOR_ANALYTICS_SITE_ID,
                      VELMOR_ANALYTICS_HOST};

  const auto version = SemanticVersion::parse(context.version);
  if (!version) throw std::logic_error("the build's version \"" + context.version + "\" is not a semantic version");
  context.package = PackageInfo{context.productName, *version, {"you"}, "A tablature editor and player.", "velmor"};
  // Static, because the context keeps a pointer to it beyond this call; later contexts share the
  // same icon.
  static const WindowIcon icon = drawWindowIcon();
  context.windowIcon = &icon;
  context.assets = &uiAssets();
  context.permissions = &CommandPermissions::builtIn();
  return context;
}

}  // namespace VELMOR::SHELL
