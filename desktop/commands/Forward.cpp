#include "commands/Forward.h"

namespace velmor::commands {

nlohmann::json with_engine(EngineManager& engine, const std::function<nlohmann::json(EngineSession&)>& work) {
  auto session = engine.lock_state();
  if (!session) return error_response(session.error());
  return work(session.value());
}

nlohmann::json forward(EngineManager& engine, std::string_view command, std::string_view cls,
                       const nlohmann::json& payload) {
  return with_engine(engine, [&](EngineSession& s) { return envelope(s.request(command, cls, payload)); });
}

nlohmann::json envelope(const Outcome<nlohmann::json>& reply) {
  return reply ? success_response(reply.value()) : error_response(reply.error());
}

}  // namespace velmor::commands
