// Feeds arbitrary bytes to the scan request reader as a payload: nothing may
// crash, folders come out trimmed and non-empty, and roots come out unique and
// already in normal form.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "ScanRequest.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const SCANNER::ScanRequest request = SCANNER::parseScanRequest(input);
  for (const auto& dir : request.directories) {
    if (dir.empty() || isBlank(dir.front()) || isBlank(dir.back())) std::abort();
  }
  std::set<std::string> keys;
  for (const auto& root : SCANNER::resolveScanRoots(request.directories, false)) {
    if (!keys.insert(SCANNER::scanRootKey(root)).second) std::abort();
    if (SCANNER::normalizedPathText(root) != root) std::abort();
  }
  std::vector<std::string> items;
  SCANNER::parseJsonStringArray(input, items);
  return 0;
}
