#include <cstdlib>

#include "commands/Commands.h"
#include "engine/EngineMode.h"
#include "logs/DesktopLog.h"

namespace velmor::commands {

using nlohmann::json;

json greet(const CommandArgs& args, const CommandServices&) {
  const std::string name = args.string("name");
  return success_response({{"message", "Hello, " + name + "! You've been greeted from C++!"}});
}

json get_engine_mode(const CommandArgs&, const CommandServices&) {
  const EngineSetting& mode = resolve_engine_mode();
  const EngineSetting& articulations = resolve_articulations();
  const std::string logs = log_dir();
  return success_response({{"mode", mode.mode},
                           {"source", mode.source},
                           {"envVar", "VELMOR_ENGINE_MODE"},
                           {"filePath", engine_mode_file_path(logs)},
                           {"articulations", articulations.mode},
                           {"articulationsSource", articulations.source},
                           {"articulationsEnvVar", "VELMOR_ENGINE_ARTICULATIONS"},
                           {"articulationsFilePath", articulations_file_path(logs)}});
}

json is_primary_mouse_pressed(const CommandArgs&, const CommandServices& services) {
  return services.primary_mouse_pressed ? services.primary_mouse_pressed() : false;
}

// The online tab catalog's address and access token come from the environment: the page asks
// once and keeps them in memory. The token is never logged or written by either side.
json get_catalog_settings(const CommandArgs&, const CommandServices&) {
  const char* url = std::getenv("VELMOR_CATALOG_URL");
  const char* token = std::getenv("VELMOR_CATALOG_TOKEN");
  return success_response({{"baseUrl", url ? std::string(url) : std::string()},
                           {"token", token ? std::string(token) : std::string()}});
}

}  // namespace velmor::commands
