#include "shell/SemanticVersion.h"
#include "shell/UpdateSignature.h"

#include "TempDir.h"
#include "os/ChildProcess.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

using VELMOR::SHELL::checkFeedVersion;
using VELMOR::SHELL::compareVersions;
using VELMOR::SHELL::FeedVersionCheck;
using VELMOR::SHELL::parseMinisignPublicKey;
using VELMOR::SHELL::SemanticVersion;
using VELMOR::SHELL::signedPackageVersion;
using VELMOR::SHELL::signedVersionRefusal;
using VELMOR::SHELL::updateVersionRefusal;
using VELMOR::SHELL::verifyMinisign;
using VELMOR::SHELL::verifyMinisignFile;
using VELMOR::TEST::readFile;

namespace {

void runTool(std::vector<std::string> argv) {
  VELMOR::OS::ChildProcess child;
  std::string error;
  argv.insert(argv.begin(), "/usr/bin/minisign");
  ASSERT_TRUE(child.start({argv, {}, VELMOR::OS::ChildProcess::StdErr::Discard}, &error)) << error;
  child.closeStdin();
  while (child.readLine()) {}
  ASSERT_EQ(child.wait(std::chrono::seconds(30)), 0) << argv[1];
}

std::string base64Whole(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two key pairs and a package signed with the first, made by the minisign tool.
class MinisignSignatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access("/usr/bin/minisign", X_OK) != 0) GTEST_SKIP() << "minisign is not installed (make deps)";
    dir = new VELMOR::TEST::TempDir();
    runTool({"-G", "-f", "-W", "-p", dir->file("a.pub"), "-s", dir->file("a.key")});
    runTool({"-G", "-f", "-W", "-p", dir->file("b.pub"), "-s", dir->file("b.key")});
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    std::ofstream(dir->file("velmor.tar.gz"), std::ios::binary) << data;
    runTool({"-S", "-s", dir->file("a.key"), "-m", dir->file("velmor.tar.gz"), "-x", dir->file("pre.minisig"), "-t",
             "timestamp:1765800000\tfile:velmor.tar.gz"});
    runTool({"-S", "-l", "-s", dir->file("a.key"), "-m", dir->file("velmor.tar.gz"), "-x", dir->file("legacy.minisig"),
             "-t", "legacy"});
    runTool({"-S", "-s", dir->file("a.key"), "-m", dir->file("velmor.tar.gz"), "-x", dir->file("old.minisig"), "-t",
             "velmor 0.1.4"});
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static VELMOR::TEST::TempDir* dir;
};
VELMOR::TEST::TempDir* MinisignSignatures::dir = nullptr;

TEST_F(MinisignSignatures, AcceptsOnlyAnIntactPackageSignedWithTheConfiguredKey) {
  const std::string keyA = readFile(dir->file("a.pub"));
  const std::string keyB = readFile(dir->file("b.pub"));
  const std::string data = readFile(dir->file("velmor.tar.gz"));
  const std::string pre = readFile(dir->file("pre.minisig"));
  const std::string legacy = readFile(dir->file("legacy.minisig"));
  ASSERT_EQ(base64Whole(keyA).size(), 152u);  // the form of the updater's key setting

  std::string flipped = data;
  flipped[123456] = static_cast<char>(flipped[123456] ^ 0x01);
  std::string editedComment = pre;
  editedComment.replace(editedComment.find("timestamp:1765800000"), 20, "timestamp:1765800001");
  std::string badSignatureLine = pre;
  const std::size_t line2 = badSignatureLine.find('\n') + 1;
  badSignatureLine[line2 + 20] = badSignatureLine[line2 + 20] == 'A' ? 'B' : 'A';
  const std::string truncated = data.substr(0, data.size() - 1);
  const std::string firstTwoLines = pre.substr(0, pre.find('\n', line2) + 1);

  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    const std::string* data;
    bool valid;
  };
  const Case cases[] = {
      {"prehashed", keyA, pre, &data, true},
      {"legacy", keyA, legacy, &data, true},
      {"key and signature as base64 settings", base64Whole(keyA), base64Whole(pre), &data, true},
      {"bare key line", keyA.substr(keyA.find('\n') + 1), pre, &data, true},
      {"flipped byte", keyA, pre, &flipped, false},
      {"flipped byte, legacy", keyA, legacy, &flipped, false},
      {"truncated package", keyA, pre, &truncated, false},
      {"wrong key", keyB, pre, &data, false},
      {"edited trusted comment", keyA, editedComment, &data, false},
      {"damaged signature line", keyA, badSignatureLine, &data, false},
      {"missing signature", keyA, "", &data, false},
      {"signature without trusted comment", keyA, firstTwoLines, &data, false},
      {"no key", "", pre, &data, false},
      {"garbage key", "untrusted comment: x\nnot base64!\n", pre, &data, false},
  };
  for (const Case& c : cases) {
    const auto check = verifyMinisign(c.key, c.signature, bytes(*c.data));
    EXPECT_EQ(check.valid, c.valid) << c.name << ": " << check.error;
    if (c.valid) {
      EXPECT_TRUE(check.error.empty()) << c.name;
    } else {
      EXPECT_FALSE(check.error.empty()) << c.name;
      EXPECT_TRUE(check.trustedComment.empty()) << c.name;
    }
  }
  EXPECT_EQ(verifyMinisign(keyA, pre, bytes(data)).trustedComment, "timestamp:1765800000\tfile:velmor.tar.gz");
  EXPECT_NE(verifyMinisign(keyB, pre, bytes(data)).error.find("signed with key"), std::string::npos);
}

// A package signed in its day for 0.1.4 verifies, and is still refused when a feed offers it as 0.1.7.
TEST_F(MinisignSignatures, TheSignedVersionMustBeTheOfferedOne) {
  const std::string key = readFile(dir->file("a.pub"));
  const auto check =
      verifyMinisign(key, readFile(dir->file("old.minisig")), bytes(readFile(dir->file("velmor.tar.gz"))));
  ASSERT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.trustedComment, "velmor 0.1.4");
  EXPECT_EQ(signedVersionRefusal(check.trustedComment, "0.1.7"),
            "the package is signed as velmor 0.1.4, not as the offered version 0.1.7");
  EXPECT_FALSE(signedVersionRefusal(check.trustedComment, "0.1.4").has_value());
  // minisign's own default comment names no release.
  const auto pre = verifyMinisign(key, readFile(dir->file("pre.minisig")), bytes(readFile(dir->file("velmor.tar.gz"))));
  ASSERT_TRUE(pre.valid);
  EXPECT_NE(signedVersionRefusal(pre.trustedComment, "0.1.7").value_or("").find("names no version"), std::string::npos);
}

TEST_F(MinisignSignatures, VerifiesAFileOnDisk) {
  const std::string keyA = readFile(dir->file("a.pub"));
  EXPECT_TRUE(verifyMinisignFile(keyA, readFile(dir->file("pre.minisig")), dir->file("velmor.tar.gz")).valid);
  EXPECT_TRUE(verifyMinisignFile(keyA, readFile(dir->file("legacy.minisig")), dir->file("velmor.tar.gz")).valid);
  EXPECT_FALSE(verifyMinisignFile(keyA, readFile(dir->file("pre.minisig")), dir->file("missing.tar.gz")).valid);
  EXPECT_FALSE(verifyMinisignFile(keyA, readFile(dir->file("pre.minisig")), dir->file("a.pub")).valid);
}

TEST_F(MinisignSignatures, ReadsTheKeyIdAsMinisignShowsIt) {
  const std::string keyA = readFile(dir->file("a.pub"));
  const auto key = parseMinisignPublicKey(keyA);
  ASSERT_TRUE(key.has_value());
  const std::string firstLine = keyA.substr(0, keyA.find('\n'));
  EXPECT_TRUE(firstLine.ends_with(key->keyIdText())) << firstLine;
  VELMOR::SHELL::MinisignPublicKey small;
  small.keyId = {0x33, 0x22, 0x11, 0, 0, 0, 0, 0};
  EXPECT_EQ(small.keyIdText(), "112233");

  std::string error;
  EXPECT_FALSE(parseMinisignPublicKey("RWQ", &error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST(SemanticVersion, ParsesAndOrders) {
  const char* ascending[] = {"0.1.4",      "0.1.5-alpha",  "0.1.5-alpha.1", "0.1.5-alpha.beta",
                             "0.1.5-beta", "0.1.5-beta.2", "0.1.5-beta.11", "0.1.5-rc.1",
                             "0.1.5",      "0.1.6",        "0.2.0",         "0.10.0",
                             "1.0.0",      "10.0.0"};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      const auto a = SemanticVersion::parse(ascending[i]);
      const auto b = SemanticVersion::parse(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compareVersions(*a, *b), expected) << ascending[i] << " vs " << ascending[j];
    }
  }
  EXPECT_EQ(compareVersions(*SemanticVersion::parse("0.1.5+build.7"), *SemanticVersion::parse("0.1.5")), 0);
  EXPECT_EQ(SemanticVersion::parse("1.2.3-rc.1+b5")->toString(), "1.2.3-rc.1+b5");
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3",
                          " 1.2.3", "1.2.3 ", "1.2.3-a..b", "a.b.c", "1.2.-3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemanticVersion::parse(bad).has_value()) << bad;
  }
}

TEST(SemanticVersion, RefusesUpdatesThatAreNotNewer) {
  EXPECT_FALSE(updateVersionRefusal("0.1.6", "0.1.5").has_value());
  EXPECT_FALSE(updateVersionRefusal("0.1.5", "0.1.5-rc.1").has_value());
  EXPECT_EQ(updateVersionRefusal("0.1.5", "0.1.5"), "update version 0.1.5 is not newer than the running version 0.1.5");
  EXPECT_TRUE(updateVersionRefusal("0.1.4", "0.1.5").has_value());
  EXPECT_TRUE(updateVersionRefusal("0.1.5-rc.2", "0.1.5").has_value());
  EXPECT_EQ(updateVersionRefusal("latest", "0.1.5"), "update version \"latest\" is not a semantic version");
}

TEST(SemanticVersion, AFeedOffersOnlyNewerVersions) {
  using Verdict = FeedVersionCheck::Verdict;
  const struct {
    const char* offered;
    const char* running;
    Verdict verdict;
    const char* reason;
  } cases[] = {
      {"0.1.7", "0.1.5", Verdict::Newer, ""},
      {"0.2.0", "0.1.10", Verdict::Newer, ""},
      {"0.10.0", "0.9.9", Verdict::Newer, ""},  // not a text comparison
      {"0.1.5", "0.1.5-rc.1", Verdict::Newer, ""},
      {"0.1.5", "0.1.5", Verdict::Same, ""},
      {"0.1.5+b9", "0.1.5", Verdict::Same, ""},
      {"0.1.4", "0.1.5", Verdict::Refused, "the feed offers version 0.1.4, older than the running version 0.1.5"},
      {"0.9.9", "0.10.0", Verdict::Refused, "the feed offers version 0.9.9, older than the running version 0.10.0"},
      {"0.1.5-rc.2", "0.1.5", Verdict::Refused,
       "the feed offers version 0.1.5-rc.2, older than the running version 0.1.5"},
      {"latest", "0.1.5", Verdict::Refused, "the feed's version \"latest\" is not a semantic version"},
      {"", "0.1.5", Verdict::Refused, "the feed's version \"\" is not a semantic version"},
      {"0.1.7", "dev", Verdict::Refused, "the running version \"dev\" is not a semantic version"},
  };
  for (const auto& c : cases) {
    const FeedVersionCheck check = checkFeedVersion(c.offered, c.running);
    EXPECT_EQ(check.verdict, c.verdict) << c.offered << " over " << c.running;
    EXPECT_EQ(check.reason, c.reason) << c.offered << " over " << c.running;
  }
}

TEST(SemanticVersion, ReadsTheVersionOfASignedComment) {
  const struct {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"velmor 0.1.6", "0.1.6"},
      {"velmor 0.1.6\tfile:velmor-0.1.6.tar.gz", "0.1.6"},
      {"velmor 1.0.0-rc.1 linux-x86_64", "1.0.0-rc.1"},
      {"velmor  0.1.6", std::nullopt},
      {"velmor v0.1.6", std::nullopt},
      {"velmor 0.1", std::nullopt},
      {"Velmor 0.1.6", std::nullopt},
      {"other 0.1.6", std::nullopt},
      {"timestamp:1765800000\tfile:velmor.tar.gz", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signedPackageVersion(c.comment), c.version) << c.comment;
  EXPECT_FALSE(signedVersionRefusal("velmor 0.1.7", "0.1.7").has_value());
  EXPECT_EQ(signedVersionRefusal("velmor 0.1.7+b2", "0.1.7"),
            "the package is signed as velmor 0.1.7+b2, not as the offered version 0.1.7");
  EXPECT_EQ(signedVersionRefusal("", "0.1.7"),
            "the package's signed comment \"\" names no version (it must begin \"velmor <version>\")");
}

}  // namespace
