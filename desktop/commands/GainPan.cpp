#include "commands/GainPan.h"

#include <cmath>

#include "commands/Units.h"
#include "errors/ErrorEnvelope.h"

namespace velmor::commands {

std::optional<nlohmann::json> gain_refusal(float gain) {
  if (valid_gain(gain)) return std::nullopt;
  // The single-precision value as the engine would have seen it; JSON has no infinity.
  const nlohmann::json shown = std::isinf(gain) ? nlohmann::json(nullptr) : nlohmann::json(static_cast<double>(gain));
  return validation_error("error.validation.invalid_gain", {{"gain", shown}},
                          "gain must be a finite non-negative number");
}

std::optional<nlohmann::json> pan_refusal(float pan) {
  if (std::isfinite(pan)) return std::nullopt;
  return validation_error("error.validation.invalid_pan", {{"pan", nullptr}}, "pan must be a finite number");
}

}  // namespace velmor::commands
