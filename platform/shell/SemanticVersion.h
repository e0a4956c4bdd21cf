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

// What the version a feed offers means beside the running one: a newer one is offered, the same
// one means up to date, and an older one or a text that is no semantic version is refused (a feed
// that offers a downgrade is replaying an old release or is broken).
struct FeedVersionCheck {
  enum class Verdict { Newer, Same, Refused } verdict = Verdict::Refused;
  std::string reason;  // why, when refused
};
FeedVersionCheck checkFeedVersion(std::string_view offered, std::string_view running);

// The version a package's signed (trusted) comment names. Release packages are signed with the
// comment "velmor <version>", which may go on after a blank or a tab. Nothing when it names none.
std::optional<std::string> signedPackageVersion(std::string_view trustedComment);

// Nothing when the signed comment names exactly the offered version, else why the package is
// refused: a package signed for another release must not pass as the one offered, whatever the
// feed says of it.
std::optional<std::string> signedVersionRefusal(std::string_view trustedComment, std::string_view offered);

}  // namespace VELMOR::SHELL
