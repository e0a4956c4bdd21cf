#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The payload of scan.begin / scan.start, the scan roots it gives, and the text
// form of reported paths. Paths are Linux paths: compared byte for byte (case
// matters) and never rewritten; a backslash is an ordinary character of a name.
namespace SCANNER {

struct ScanRequest {
  bool includeDefault = true;
  std::vector<std::string> directories;  // trimmed, none empty, in request order
};

ScanRequest parseScanRequest(std::string_view payload);
// True when the whole text is a JSON array of strings (a trailing comma is allowed).
bool parseJsonStringArray(std::string_view text, std::vector<std::string>& out);
std::string trimWhitespace(std::string_view text);

// The default folders (when asked for) and then the given ones, trimmed, in
// lexical normal form, without repeats. Looks at no file.
std::vector<std::string> resolveScanRoots(const std::vector<std::string>& directories, bool includeDefault);
// Two roots are one when their keys are equal: the text without trailing slashes.
std::string scanRootKey(std::string_view root);
bool hasScanTargets(const ScanRequest& request);
// The first folder of the request that is not an absolute path, if any: the
// scanner's working folder means nothing to its client.
std::optional<std::string> firstRelativeFolder(const ScanRequest& request);

std::string toGenericUtf8Path(const std::filesystem::path& path);
// A module path text in lexical normal form, as the scan's path list holds it.
std::string normalizedPathText(const std::string& text);

}  // namespace SCANNER
