#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ScannerProcess.h"

namespace VELMOR::TEST {

// What one scan reported, in forms that do not depend on listing order.
struct ScanOutcome {
  std::multiset<std::pair<std::string, std::string>> discovered;  // (path, name)
  // (path, message) of the walk's warnings, (folder, reason) of the refused folders
  std::set<std::pair<std::string, std::string>> warnings;
  std::string endEvent;
  std::string endPayload;
  std::vector<std::string> badLines;
};

// Runs one scan.begin over `folders` in a fresh scanner and reads it to its end.
ScanOutcome scanFolders(const std::vector<std::string>& folders, ScannerProcess::Env env = {});

}  // namespace VELMOR::TEST
