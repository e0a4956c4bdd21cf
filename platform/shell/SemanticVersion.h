#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VELMOR::SHELL {

// A semantic version "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" (semver.org 2.0.0).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
  std::string build;                    // ignored by comparisons

  // Nothing when `text` is not a semantic version (leading zeros, empty parts, stray
  // characters and surrounding blanks included).
  static std::optional<SemanticVersion> parse(std::string_view text);
  std::string toString() const;
};

// Precedence: negative, zero or positive as a is older than, as old as or newer than b.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);

// Nothing when `offered` is a semantic version newer than `running`, else why the
// update is refused.
std::optional<std::string> updateVersionRefusal(std::string_view offered, std::string_view running);

}  // namespace VELMOR::SHELL
