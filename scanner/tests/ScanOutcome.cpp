#include "ScanOutcome.h"

namespace VELMOR::TEST {

ScanOutcome scanFolders(const std::vector<std::string>& folders, ScannerProcess::Env env) {
  ScanOutcome out;
  ScannerProcess scanner(std::move(env));
  scanner.send(requestLine("scan-begin-1", "scan.begin", "heavy", foldersPayload(folders)));
  if (!scanner.readUntilEnd()) out.endEvent = "<no end event>";
  for (const auto& line : scanner.lines()) {
    const auto l = nlohmann::ordered_json::parse(line, nullptr, false);
    if (l.is_discarded() || l.value("type", "") != "event") continue;
    const std::string name = l["event"];
    const auto& p = l["payload"];
    if (name == "scan.discovered") out.discovered.emplace(p["path"], p["name"]);
    if (name == "scan.log" && p["event"] == "scan.directory.warning") {
      out.warnings.emplace(p["payload"]["path"], p["payload"]["message"]);
    }
    if (name == "scan.folder.refused") out.warnings.emplace(p["folder"], p["reason"]);
    if (isEndEvent(l)) {
      out.endEvent = name;
      out.endPayload = p.dump();
    }
  }
  out.badLines = scanner.badLines();
  return out;
}

}  // namespace VELMOR::TEST
