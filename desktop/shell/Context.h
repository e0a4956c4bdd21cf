#pragma once

#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/AccessScope.h"
#include "shell/CommandPermissions.h"
#include "shell/Invocation.h"

namespace VELMOR::SHELL {

// The answer to a request path of the application's origin (query removed), after
// the fallbacks; empty when nothing answers.
struct AssetReply {
  std::string key;
  std::string mimeType;
  std::vector<std::uint8_t> body;
};
using AssetResolver = std::function<std::optional<AssetReply>(std::string_view requestPath)>;

// Everything the framework reads from the application's generated configuration.
struct Context {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string frameworkVersion;
  std::vector<std::string> deepLinkSchemes;
  std::vector<std::string> updaterEndpoints;
  std::string updaterPublicKey;  // base64 of the two-line public-key file
  // The maker's server addresses as the pages read them from their metadata ("services").
  std::string appServer, website, analytics, analyticsSiteId, analyticsHostName;
  QIcon windowIcon;                                // made on the main thread from the pixels below
  const std::uint8_t* windowIconRgba32 = nullptr;  // 32 x 32 RGBA, rows top to bottom
  AssetResolver assets;
  // Which window may run which framework command, with its scopes. Required.
  const CommandPermissions* permissions = nullptr;
};

}  // namespace VELMOR::SHELL
