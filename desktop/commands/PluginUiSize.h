#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/CommandArgs.h"

// Where and how large the page wants a plug-in's editor window, and the size the
// engine reports back.
namespace velmor::commands {

struct UiPlacement {
  std::optional<std::string> name;
  std::optional<std::int32_t> x, y, panel_width, panel_height;
};

// `name`, `x`, `y`, `panelWidth`, `panelHeight`, in that order.
UiPlacement ui_placement(const CommandArgs& args);

// The plugin.ui.open payload: the index, each given number raised to 0 when
// negative, and the trimmed name as the title when anything is left of it.
// What is left out the engine chooses itself.
nlohmann::json ui_open_payload(std::uint32_t index, const UiPlacement& placement);

// {height, width} from the engine's reply: each a plain integer raised to 0 when
// negative, 0 when missing or not a plain integer.
nlohmann::json ui_size(const nlohmann::json& reply);

}  // namespace velmor::commands
