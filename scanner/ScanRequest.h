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

// A given folder the scan passes over, and why.
struct RefusedFolder {
  std::string folder;
  std::string reason;
};

struct FolderCheck {
  std::vector<std::string> usable;  // in request order
  std::vector<RefusedFolder> refused;
};

// Why a given folder cannot be scanned, or empty when it can: a name with a NUL
// (no file has one), a relative path (the scanner's working folder means nothing
// to its client), a folder that is missing, not a folder, or not readable.
std::string checkScanFolder(const std::string& folder);
// Each given folder checked on its own, so that one bad entry costs only itself.
FolderCheck checkScanFolders(const std::vector<std::string>& directories);
// A folder as a message shows it: control characters written out (a NUL as \0).
std::string shownFolder(std::string_view folder);
// The refusal of a scan that has no folder left, naming each refused one and why.
std::string refusedFoldersText(const std::vector<RefusedFolder>& refused);

std::string toGenericUtf8Path(const std::filesystem::path& path);
// A module path text in lexical normal form, as the scan's path list holds it.
std::string normalizedPathText(const std::string& text);

}  // namespace SCANNER
