// Feeds arbitrary bytes to the shell's parsers of outside input: request paths, file
// paths from pages, update signatures and keys, versions and permission data. Nothing
// may crash, and what is admitted must hold the rules the callers rely on.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/AccessScope.h"
#include "shell/AssetTable.h"
#include "shell/CommandPermissions.h"
#include "shell/SemanticVersion.h"
#include "shell/UpdateSignature.h"

using namespace VELMOR::SHELL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      const auto response = uiAssets().resolve(text);
      if (response && !uiAssets().contains(response->key)) std::abort();
      break;
    }
    case 1: {
      static const AccessScope scope = AccessScope().allow("/srv/velmor/**").deny("/srv/velmor/private/**");
      const PathCheck check = scope.checkPath(text, "/srv/velmor");
      if (check.allowed) {
        const std::string p = check.path + "/";
        if (!p.starts_with("/srv/velmor/") || check.path.starts_with("/srv/velmor/private/") ||
            p.find("/../") != std::string::npos || p.find("/./") != std::string::npos ||
            p.find("//") != std::string::npos) {
          std::abort();
        }
      }
      static const AccessScope urls = AccessScope().allowUrl("https://*").allowUrl("mailto:*");
      if (urls.isUrlAllowed(text) && !text.starts_with("https://") && !text.starts_with("mailto:")) std::abort();
      break;
    }
    case 2: {
      static const std::string key =
          "untrusted comment: minisign public key 5A8F6E1B2C3D4E5F\n"
          "RWRfTj0sG26PWk0q3ZcFGjJVHV7VHg1wYt7oQh0XN4v0Bq0x1P6mS9Wc\n";
      const auto check = verifyMinisign(key, text, std::span<const std::uint8_t>(data, size));
      if (check.valid) std::abort();  // nobody holds that key's secret half
      break;
    }
    case 3: (void)parseMinisignPublicKey(text); break;
    case 4:
      if (const auto v = SemanticVersion::parse(text)) {
        const auto again = SemanticVersion::parse(v->toString());
        if (!again || compareVersions(*v, *again) != 0) std::abort();
      }
      break;
    case 5: try { (void)CommandPermissions::fromJson(text);
      } catch (const std::invalid_argument&) {}
      break;
  }
  return 0;
}
