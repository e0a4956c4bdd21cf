#include "commands/Commands.h"

// The scan commands touch only the scan state. The scanner client that runs a
// scan job is not part of this build yet: a scan is refused, and with none ever
// started there is nothing to cancel and nothing found.
namespace velmor::commands {

using nlohmann::json;

json start_vst_scan(const CommandArgs& args, const CommandServices& services) {
  args.state(services.scan, "scanManager");
  args.optional_string_list("directories");
  args.optional_boolean("includeDefault");
  return vst_error("error.scan.failed", nullptr, "plug-in scanning is not available in this build");
}

json cancel_vst_scan(const CommandArgs& args, const CommandServices& services) {
  auto& scan = args.state(services.scan, "scanManager");
  std::lock_guard lock(*scan.lock);
  return success_response({{"accepted", scan.state->running}});
}

json vst_scan_results(const CommandArgs& args, const CommandServices& services) {
  args.state(services.scan, "scanManager");
  return success_response(json::array());
}

json vst_scan_status(const CommandArgs& args, const CommandServices& services) {
  auto& scan = args.state(services.scan, "scanManager");
  std::lock_guard lock(*scan.lock);
  return success_response({{"state", scan.state->running ? "running" : "idle"}});
}

}  // namespace velmor::commands
