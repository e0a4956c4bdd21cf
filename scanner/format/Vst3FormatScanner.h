#pragma once

#include "PluginFormatScannerIface.h"

namespace VST_SCAN {

// Walks folders for VST3 modules (names ending exactly in ".vst3", bundle
// folders or files) and describes their audio classes. A module is never
// walked into; other folders are, depth first, following links. A folder link
// that leads back into a folder being walked is not followed again, so a link
// loop ends.
class Vst3FormatScanner final : public PluginFormatScannerIface {
 public:
  const char* formatName() const override { return "vst3"; }
  // ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3 (the first only when the home folder is known).
  std::vector<std::string> defaultDirectories() const override;
  void scan(const std::vector<std::string>& roots, std::vector<PluginDescription>& results, const ProgressFn& progress,
            const WarningFn& warning, const CancelFn& cancel, const ModuleFn& moduleWatch) const override;
};

// True when a file name marks a VST3 module: its extension is exactly ".vst3"
// (a leading dot alone is no extension).
bool isVst3ModuleName(const std::string& name);

}  // namespace VST_SCAN
