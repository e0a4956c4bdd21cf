#pragma once

#include <string>
#include <vector>

#include "PluginDescription.h"

namespace VST_SCAN {

// Loads one module and appends a description for each of its audio classes.
// Never throws: an error inside the module's code ends the inspection with one
// line on standard error, and what was appended before it stays. The result is
// why the module was not loaded (the loader's own words), empty when it was.
std::string inspectVst3Module(const std::string& modulePath, std::vector<PluginDescription>& results);

}  // namespace VST_SCAN
