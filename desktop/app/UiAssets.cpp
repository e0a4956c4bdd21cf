#include "app/UiAssets.h"

#include "shell/AssetTable.h"

namespace VELMOR::SHELL {
const AssetTable& VELMOR_UI_TABLE();
}

namespace VELMOR::APP {

SHELL::AssetResolver uiAssetResolver() {
  return [](std::string_view requestPath) -> std::optional<SHELL::AssetReply> {
    auto found = SHELL::VELMOR_UI_TABLE().resolve(requestPath);
    if (!found) return std::nullopt;
    return SHELL::AssetReply{std::move(found->key), std::string(found->mimeType), std::move(found->body)};
  };
}

}  // namespace VELMOR::APP
