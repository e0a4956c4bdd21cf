#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PluginDescription.h"

namespace VST_SCAN {

using ProgressFn = std::function<void(std::int32_t count, const std::string& path)>;
using WarningFn = std::function<void(const std::string& path, const std::string& message)>;
using CancelFn = std::function<bool()>;
// Called right before a module is loaded (starting true; an answer of false
// passes the module over unloaded) and right after its inspection ended (false,
// with the reason it was not loaded, empty when it was): the module's code runs
// in between.
using ModuleFn = std::function<bool(const std::string& path, bool starting, const std::string& refusal)>;

// Finds the modules of one plug-in format below a list of root folders.
class PluginFormatScannerIface {
 public:
  virtual ~PluginFormatScannerIface() = default;
  virtual const char* formatName() const = 0;
  virtual std::vector<std::string> defaultDirectories() const = 0;
  // Appends one description per plug-in class; lets no folder or module error
  // escape. Every callable may be empty.
  virtual void scan(const std::vector<std::string>& roots, std::vector<PluginDescription>& results,
                    const ProgressFn& progress, const WarningFn& warning, const CancelFn& cancel,
                    const ModuleFn& moduleWatch) const = 0;
};

}  // namespace VST_SCAN
