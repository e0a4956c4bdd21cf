#pragma once

#include <string>
#include <vector>

namespace VELMOR::SHELL {

// What a start's command line (program first) hands to the pages as launch links, resolved in
// `cwd` (the folder the start was made from):
// - exactly one argument that is a URL of one of `schemes`: that URL, as given;
// - otherwise each argument that names an existing regular file, as a path (relative ones taken
//   from `cwd`) or as a local file: URL (what a file manager passes for a score it opens with us),
//   becomes the open link of its absolute path, velmor://open?path=<percent-encoded path>.
// Anything else is left out.
std::vector<std::string> launchLinks(const std::vector<std::string>& argv, const std::string& cwd,
                                     const std::vector<std::string>& schemes);

// True for a well-formed URL of one of `schemes`, without control characters, of bounded length.
bool acceptableDeepLink(const std::string& text, const std::vector<std::string>& schemes);

// One score format a desktop opens with us: its MIME type, the shared-mime-info definition's
// comment, file name patterns, the type it is a kind of and what its content starts with.
struct ScoreFileType {
  const char* mimeType;
  const char* comment;
  std::vector<const char*> globs;
  // Patterns that a broader type claims too (*.xml of XML): below its weight, so only content
  // that shows a score makes a file of this type.
  std::vector<const char*> weakGlobs;
  const char* subClassOf;          // or null
  std::vector<const char*> magic;  // <match .../> elements, or none
};
const std::vector<ScoreFileType>& scoreFileTypes();

// The shared-mime-info package that defines those types (for <data>/mime/packages/).
std::string scoreTypesMimePackage();

}  // namespace VELMOR::SHELL
