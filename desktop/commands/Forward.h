#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/EngineManager.h"

namespace velmor::commands {

// Runs `work` with the engine state lock held and answers its envelope; a broken
// lock answers INT_001 and runs nothing. The lock is let go after the envelope
// is built.
nlohmann::json with_engine(EngineManager& engine, const std::function<nlohmann::json(EngineSession&)>& work);

// One engine request: its reply payload in the success envelope, or the failure
// in the error envelope.
nlohmann::json forward(EngineManager& engine, std::string_view command, std::string_view cls,
                       const nlohmann::json& payload);

// The request's reply as an envelope.
nlohmann::json envelope(const Outcome<nlohmann::json>& reply);

}  // namespace velmor::commands
