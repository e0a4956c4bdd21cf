#include "shell/TextForm.h"

#include "TempDir.h"
#include "os/SafeFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using VELMOR::SHELL::kMaxTextFormBytes;
using VELMOR::SHELL::readFileForTextForm;

namespace {

// A file of `size` bytes without writing them (sparse), as a large score would be.
std::string sizedFile(VELMOR::TEST::TempDir& dir, const std::string& name, std::uint64_t size) {
  const std::string path = dir.file(name);
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
  return path;
}

TEST(TextForm, AnswersUpToTheLimitAndRefusesLargerFilesNamingTheBinaryForm) {
  VELMOR::TEST::TempDir dir;
  const std::string atLimit = sizedFile(dir, "at-limit.gp", kMaxTextFormBytes);
  const std::string above = sizedFile(dir, "above.gp", kMaxTextFormBytes + 1);
  const std::string forty = sizedFile(dir, "forty.gp", 40ull << 20);
  const std::string beyondAll = sizedFile(dir, "beyond.gp", VELMOR::OS::kMaxWholeFileBytes + 1);
  const struct {
    const char* name;
    std::string path;
    std::string command;
    std::string error;  // empty: read
  } cases[] = {
      {"exactly the limit", atLimit, "fs:read_file", ""},
      {"one byte above, base64", above, "fs:read_file",
       "failed to read file " + above +
           ": it is 16777217 bytes, and fs:read_file answers at most 16777216 bytes as "
           "base64 text; read it as binary (fs:read_file with binary: true)"},
      {"40 MiB, text", forty, "fs:read_text_file",
       "failed to read file " + forty +
           ": it is 41943040 bytes, and fs:read_text_file answers at most 16777216 bytes "
           "as text; read it as binary (fs:read_file with binary: true)"},
      // Too large for any form: the whole-file limit's own words, not advice that cannot help.
      {"above the whole-file limit", beyondAll, "fs:read_file",
       "failed to read file " + beyondAll + ": it is larger than the limit of 268435456 bytes"},
      {"a device", "/dev/zero", "fs:read_file",
       "failed to read file /dev/zero: it is a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    std::string out = "left over";
    const auto error = readFileForTextForm(c.path, c.command, &out);
    if (c.error.empty()) {
      EXPECT_FALSE(error.has_value()) << c.name << ": " << error.value_or("");
      EXPECT_EQ(out.size(), kMaxTextFormBytes) << c.name;
    } else {
      EXPECT_EQ(error.value_or("read"), c.error) << c.name;
      EXPECT_LE(out.size(), kMaxTextFormBytes) << c.name;
    }
  }
}

TEST(TextForm, AGivenLimitHoldsAndSmallFilesReadExactly) {
  VELMOR::TEST::TempDir dir;
  const std::string path = dir.file("small.txt");
  std::ofstream(path, std::ios::binary) << "twelve bytes";
  std::string out;
  EXPECT_FALSE(readFileForTextForm(path, "fs:read_text_file", &out).has_value());
  EXPECT_EQ(out, "twelve bytes");
  const auto error = readFileForTextForm(path, "fs:read_text_file", &out, 11);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("it is 12 bytes, and fs:read_text_file answers at most 11 bytes as text"), std::string::npos)
      << *error;
  EXPECT_TRUE(out.empty());
}

}  // namespace
