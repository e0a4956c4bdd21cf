/*
 * Builds a fresh list of format scanners on each call and answers the default-folder questions by
 * asking every scanner in it.
 */
#include "FormatScanners.h"

#include "Vst3FormatScanner.h"

namespace VST_SCAN {

FormatScannerList createFormatScanners() {
  FormatScannerList list;
  list.push_back(std::make_unique<Vst3FormatScanner>());
  return list;
}

bool anyScannerWithoutDefaultDirs() {
  for (const auto& scanner : createFormatScanners()) {
    if (scanner->defaultDirectories().empty()) return true;
  }
  return false;
}

std::vector<std::string> collectDefaultDirectories() {
  std::vector<std::string> out;
  for (const auto& scanner : createFormatScanners()) {
    // The returned vector belongs to this loop alone, so its strings can be moved out.
    for (auto& dir : scanner->defaultDirectories()) out.push_back(std::move(dir));
  }
  return out;
}

}  // namespace VST_SCAN
