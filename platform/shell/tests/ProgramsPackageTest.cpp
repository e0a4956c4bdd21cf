// The update package's unpacking and the folder exchange, over archives made by GNU tar (a package
// as a release is made) and by Python's tarfile (entries a release never holds).
#include "shell/ProgramsPackage.h"

#include "TempDir.h"
#include "os/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using VELMOR::SHELL::exchangeFolders;
using VELMOR::SHELL::programsFolderProblem;
using VELMOR::SHELL::unpackProgramsPackage;
using VELMOR::TEST::readFile;
namespace fs = std::filesystem;

namespace {

void run(std::vector<std::string> argv) {
  VELMOR::OS::ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start({argv, {}, VELMOR::OS::ChildProcess::StdErr::Discard}, &error)) << error;
  child.closeStdin();
  while (child.readLine()) {}
  ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "");
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(ProgramsPackage, UnpacksAProgramsFolderAsTarMakesIt) {
  VELMOR::TEST::TempDir dir;
  const std::string bin = dir.file("bin");
  fs::create_directories(bin + "/instruments/gm");
  std::ofstream(bin + "/velmor") << "#!/bin/sh\necho velmor\n";
  std::ofstream(bin + "/velmor_engine") << "engine";
  std::string bank(300000, '\0');
  for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<char>(i * 31 + 7);
  std::ofstream(bin + "/instruments/gm/sonivox.sf2", std::ios::binary) << bank;
  const std::string longName(150, 'n');
  std::ofstream(bin + "/instruments/" + longName + ".sfz") << "long";
  ::chmod((bin + "/velmor").c_str(), 04755);  // a set-id bit the unpack must not keep
  ::chmod((bin + "/velmor_engine").c_str(), 0750);
  // GNU tar's own format (long names as extra entries) and the POSIX one (pax headers).
  for (const char* format : {"gnu", "posix"}) {
    SCOPED_TRACE(format);
    const std::string package = dir.file(std::string("velmor-") + format + ".tar.gz");
    run({"/usr/bin/tar", "--format", format, "-czf", package, "-C", bin, "."});
    const std::string target = dir.file(std::string("unpacked-") + format);
    fs::create_directory(target);
    const auto error = unpackProgramsPackage(package, target);
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_EQ(readFile(target + "/velmor"), "#!/bin/sh\necho velmor\n");
    EXPECT_EQ(readFile(target + "/instruments/gm/sonivox.sf2"), bank);
    EXPECT_EQ(readFile(target + "/instruments/" + longName + ".sfz"), "long");
    EXPECT_EQ(modeOf(target + "/velmor") & 07777, 0755u);
    EXPECT_EQ(modeOf(target + "/velmor_engine") & 07777, 0750u);
    EXPECT_TRUE(S_ISDIR(modeOf(target + "/instruments/gm")));
    EXPECT_FALSE(programsFolderProblem(target).has_value());
  }
}

TEST(ProgramsPackage, RefusesEntriesAReleaseNeverHolds) {
  VELMOR::TEST::TempDir dir;
  const struct {
    const char* name;
    const char* entries;  // Python: a list of (name, kind, extra)
    const char* error;    // part of the refusal
  } cases[] = {
      {"an absolute name", "[('/etc/velmor', 'file', b'x')]", "absolute"},
      {"a name that climbs out", "[('bin/../../velmor', 'file', b'x')]", "leaves its folder"},
      {"a symbolic link", "[('velmor', 'symlink', '/bin/sh')]", "a link or special file"},
      {"a link then a file through it", "[('lib', 'symlink', '/tmp'), ('lib/x', 'file', b'x')]",
       "a link or special file"},
      {"a hard link", "[('a', 'file', b'x'), ('velmor', 'hardlink', 'a')]", "a link or special file"},
      {"a FIFO", "[('pipe', 'fifo', None)]", "a link or special file"},
      {"a name given twice", "[('velmor', 'file', b'a'), ('velmor', 'file', b'b')]", "twice"},
      {"a file where a folder goes", "[('lib', 'file', b'x'), ('lib/y', 'file', b'y')]", "needs the folder"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = dir.file("bad-" + std::to_string(++n) + ".tar.gz");
    const std::string script = std::string(R"(
import io, sys, tarfile
kinds = {'file': tarfile.REGTYPE, 'symlink': tarfile.SYMTYPE, 'hardlink': tarfile.LNKTYPE, 'fifo': tarfile.FIFOTYPE}
with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.GNU_FORMAT) as t:
    for name, kind, extra in )") +
                               c.entries + R"(:
        info = tarfile.TarInfo(name)
        info.type = kinds[kind]
        if kind == 'file':
            info.size = len(extra)
            t.addfile(info, io.BytesIO(extra))
        else:
            if extra: info.linkname = extra
            t.addfile(info)
)";
    run({"/usr/bin/python3", "-c", script, package});
    const std::string target = dir.file("target-" + std::to_string(n));
    fs::create_directory(target);
    const auto error = unpackProgramsPackage(package, target);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    EXPECT_FALSE(fs::exists("/etc/velmor"));
  }
}

TEST(ProgramsPackage, RefusesDamagedAndOversizedPackages) {
  VELMOR::TEST::TempDir dir;
  const std::string bin = dir.file("bin");
  fs::create_directories(bin);
  std::ofstream(bin + "/velmor") << std::string(100000, 'v');
  const std::string package = dir.file("velmor.tar.gz");
  run({"/usr/bin/tar", "-czf", package, "-C", bin, "."});
  const std::string whole = readFile(package);
  std::ofstream(dir.file("cut.tar.gz"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(dir.file("random.tar.gz"), std::ios::binary) << std::string(4096, '\x5a');
  const struct {
    const char* name;
    std::string archive;
    VELMOR::SHELL::UnpackLimits limits;
    const char* error;
  } cases[] = {
      {"cut in half", dir.file("cut.tar.gz"), {}, "ends"},
      {"not an archive", dir.file("random.tar.gz"), {}, "update package"},
      {"missing", dir.file("missing.tar.gz"), {}, "cannot open"},
      {"over the size limit", package, {.maxBytes = 99999}, "more than 99999 bytes"},
      {"over the entry limit", package, {.maxEntries = 1}, "too many entries"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.file("target-" + std::to_string(++n));
    fs::create_directory(target);
    const auto error = unpackProgramsPackage(c.archive, target, c.limits);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
  }
  // Without an executable velmor at its top the folder is no programs' folder.
  fs::create_directories(dir.file("empty"));
  EXPECT_TRUE(programsFolderProblem(dir.file("empty")).has_value());
}

TEST(ProgramsPackage, ExchangesTwoFoldersInOneStep) {
  VELMOR::TEST::TempDir dir;
  fs::create_directories(dir.file("bin"));
  fs::create_directories(dir.file("staged"));
  std::ofstream(dir.file("bin/velmor")) << "old";
  std::ofstream(dir.file("staged/velmor")) << "new";
  ASSERT_FALSE(exchangeFolders(dir.file("staged"), dir.file("bin")).has_value());
  EXPECT_EQ(readFile(dir.file("bin/velmor")), "new");
  EXPECT_EQ(readFile(dir.file("staged/velmor")), "old");
  const auto error = exchangeFolders(dir.file("gone"), dir.file("bin"));
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("cannot exchange"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("bin/velmor")), "new");
}

}  // namespace
