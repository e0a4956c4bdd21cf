#include "SemanticVersion.h"

#include <charconv>

namespace VELMOR::SHELL {
namespace {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  }
  return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  std::string_view rest = text;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(plus + 1), '.')) {
      if (!isIdentifier(id)) return std::nullopt;
    }
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      if (!isIdentifier(id) || (isDigits(id) && !number(id))) return std::nullopt;
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemanticVersion::toString() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

int compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A pre-release comes before its release.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return cmp(a.prerelease.empty() ? 1 : 0, b.prerelease.empty() ? 1 : 0);
  }
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xNum = isDigits(x);
    const bool yNum = isDigits(y);
    if (xNum && yNum) {
      if (int c = cmp(*number(x), *number(y))) return c;
    } else if (xNum != yNum) {
      return xNum ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  return cmp(a.prerelease.size(), b.prerelease.size());
}

std::optional<std::string> updateVersionRefusal(std::string_view offered, std::string_view running) {
  const auto offer = SemanticVersion::parse(offered);
  if (!offer) return "update version \"" + std::string(offered) + "\" is not a semantic version";
  const auto current = SemanticVersion::parse(running);
  if (!current) return "running version \"" + std::string(running) + "\" is not a semantic version";
  if (compareVersions(*offer, *current) <= 0) {
    return "update version " + std::string(offered) + " is not newer than the running version " + std::string(running);
  }
  return std::nullopt;
}

FeedVersionCheck checkFeedVersion(std::string_view offered, std::string_view running) {
  using Verdict = FeedVersionCheck::Verdict;
  const auto offer = SemanticVersion::parse(offered);
  if (!offer)
    return {Verdict::Refused, "the feed's version \"" + std::string(offered) + "\" is not a semantic version"};
  const auto current = SemanticVersion::parse(running);
  if (!current)
    return {Verdict::Refused, "the running version \"" + std::string(running) + "\" is not a semantic version"};
  const int order = compareVersions(*offer, *current);
  if (order > 0) return {Verdict::Newer, {}};
  if (order == 0) return {Verdict::Same, {}};
  return {Verdict::Refused, "the feed offers version " + std::string(offered) + ", older than the running version " +
                                std::string(running)};
}

std::optional<std::string> signedPackageVersion(std::string_view trustedComment) {
  constexpr std::string_view kProduct = "velmor ";
  if (!trustedComment.starts_with(kProduct)) return std::nullopt;
  std::string_view rest = trustedComment.substr(kProduct.size());
  rest = rest.substr(0, rest.find_first_of(" \t"));
  if (!SemanticVersion::parse(rest)) return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> signedVersionRefusal(std::string_view trustedComment, std::string_view offered) {
  const auto signedVersion = signedPackageVersion(trustedComment);
  if (!signedVersion) {
    return "the package's signed comment \"" + std::string(trustedComment) +
           "\" names no version (it must begin \"velmor <version>\")";
  }
  if (*signedVersion != offered) {
    return "the package is signed as velmor " + *signedVersion + ", not as the offered version " + std::string(offered);
  }
  return std::nullopt;
}

}  // namespace VELMOR::SHELL
