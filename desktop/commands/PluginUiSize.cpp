#include "commands/PluginUiSize.h"

#include <algorithm>

#include "commands/WhiteSpace.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

std::int64_t size_member(const json& reply, const char* key) {
  if (!reply.is_object()) return 0;
  const auto it = reply.find(key);
  if (it == reply.end()) return 0;
  if (it->is_number_unsigned()) {
    // Beyond the signed range is not a size the desktop can hold.
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return std::max<std::int64_t>(it->get<std::int64_t>(), 0);
  return 0;
}

}  // namespace

UiPlacement ui_placement(const CommandArgs& args) {
  UiPlacement p;
  p.name = args.optional_string("name");
  p.x = args.optional_i32("x");
  p.y = args.optional_i32("y");
  p.panel_width = args.optional_i32("panelWidth");
  p.panel_height = args.optional_i32("panelHeight");
  return p;
}

json ui_open_payload(std::uint32_t index, const UiPlacement& placement) {
  json payload{{"index", index}};
  const std::pair<const char*, const std::optional<std::int32_t>*> numbers[] = {
      {"x", &placement.x},
      {"y", &placement.y},
      {"panel_width", &placement.panel_width},
      {"panel_height", &placement.panel_height},
  };
  for (const auto& [key, value] : numbers) {
    if (*value) payload[key] = std::max<std::int32_t>(**value, 0);
  }
  if (placement.name) {
    const std::string_view title = trim_white_space(*placement.name);
    if (!title.empty()) payload["title"] = std::string(title);
  }
  return payload;
}

json ui_size(const json& reply) {
  return json{{"height", size_member(reply, "height")}, {"width", size_member(reply, "width")}};
}

}  // namespace velmor::commands
