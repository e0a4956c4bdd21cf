#include "commands/Commands.h"
#include "commands/WhiteSpace.h"

// The scan commands touch only the scan state; start_vst_scan hands the scan to
// a job thread of its own and answers at once.
namespace velmor::commands {

using nlohmann::json;

json start_vst_scan(const CommandArgs& args, const CommandServices& services) {
  auto& manager = args.state(services.scan, "scanManager");
  const auto directories = args.optional_string_list("directories");
  const bool include_default = args.optional_boolean("includeDefault").value_or(true);
  auto& categories = args.state(services.categories, "pluginCategoryCache");
  auto& vendors = args.state(services.vendors, "pluginVendorCache");

  const scan::BeginJob begun = manager.begin_job();
  if (!begun.job_id) return vst_error("error.scan.already_running", nullptr, "failed to begin scan: " + begun.refusal);

  scan::ScanJobContext context{services.scan_jobs, manager, categories, vendors, *begun.job_id, {}, include_default};
  for (const auto& entry : directories.value_or(std::vector<std::string>{})) {
    const auto trimmed = trim_white_space(entry);
    if (!trimmed.empty()) context.directories.emplace_back(trimmed);
  }
  if (auto failed = scan::start_scan_job(std::move(context))) return error_response(*failed);
  return success_response({{"accepted", true}, {"job_id", *begun.job_id}});
}

json cancel_vst_scan(const CommandArgs& args, const CommandServices& services) {
  auto& manager = args.state(services.scan, "scanManager");
  return success_response({{"accepted", manager.request_cancel()}});
}

json vst_scan_results(const CommandArgs& args, const CommandServices& services) {
  auto& manager = args.state(services.scan, "scanManager");
  return success_response(scan::plugins_to_json(manager.sorted_results()));
}

json vst_scan_status(const CommandArgs& args, const CommandServices& services) {
  auto& manager = args.state(services.scan, "scanManager");
  return success_response(manager.status().to_json());
}

}  // namespace velmor::commands
