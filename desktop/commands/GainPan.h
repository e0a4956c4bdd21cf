#pragma once

#include <nlohmann/json.hpp>
#include <optional>

// The checks shared by the channel, master and live-input gain and pan commands:
// the validation envelope for a value that cannot be sent, none when it can.
namespace velmor::commands {

std::optional<nlohmann::json> gain_refusal(float gain);
std::optional<nlohmann::json> pan_refusal(float pan);

}  // namespace velmor::commands
