#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PluginFormatScannerIface.h"

namespace VST_SCAN {

using FormatScannerList = std::vector<std::unique_ptr<PluginFormatScannerIface>>;

// The format scanners of this build: VST3 only.
FormatScannerList createFormatScanners();
// True when some format finds plug-ins without being given folders (none here).
bool anyScannerWithoutDefaultDirs();
// Every format scanner's default folders, in scanner order.
std::vector<std::string> collectDefaultDirectories();

}  // namespace VST_SCAN
