// Where an instrument spec leads: the instruments folder, the joining rules, and
// links that would lead out of the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/InstrumentPaths.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::TempDir;

TEST(InstrumentPaths, SpecsResolveAgainstTheInstrumentsFolder) {
  struct Case {
    const char* environment;
    const char* executableDir;
    const char* spec;
    const char* path;
  };
  const Case cases[] = {
      {"/d/inst", "/opt/App", "gm/sonivox.sf2#0", "/d/inst/gm/sonivox.sf2#0"},
      {"", "/opt/App", "gm/sonivox.sf2#0", "/opt/App/instruments/gm/sonivox.sf2#0"},
      {"", "", "gm/sonivox.sf2#0", "instruments/gm/sonivox.sf2#0"},
      {"", "/opt/App", "guitars/./clean.sfz", "/opt/App/instruments/guitars/clean.sfz"},
      {"", "/opt/App", "guitars\\clean.sfz", "/opt/App/instruments/guitars/clean.sfz"},
      {"/d/inst/", "/opt/App", "a//b.sfz", "/d/inst/a/b.sfz"},
      {"/d/inst", "/opt/App", "/banks/x.sf2#5", "/banks/x.sf2#5"},
      {"/d/inst", "/opt/App", "\\banks\\x.sf2", "/banks/x.sf2"},
  };
  for (const Case& c : cases) {
    const std::string folder = instrumentsFolderFrom(c.environment, c.executableDir);
    EXPECT_EQ(resolveInstrumentPathIn(folder, c.spec), c.path) << c.environment << " | " << c.spec;
  }
}

TEST(InstrumentPaths, TheEngineFolderIsTheRunningProgramsOwn) {
  const std::string exe = executablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(std::filesystem::exists(exe));
  EXPECT_EQ(std::filesystem::path(executableDirectory()), std::filesystem::canonical(exe).parent_path());
}

TEST(InstrumentPaths, LinksLeadingOutOfTheFolderAreOutside) {
  TempDir outside;
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("inst/gm"));
  std::ofstream(outside.file("bank.sf2")) << "x";
  std::ofstream(dir.file("inst/gm/real.sf2")) << "x";
  fs::create_symlink(outside.file("bank.sf2"), dir.file("inst/gm/link.sf2"));
  fs::create_symlink(outside.path(), dir.file("inst/away"));
  fs::create_symlink(dir.file("inst/gm"), dir.file("inst/inner"));
  fs::create_symlink(dir.file("inst"), dir.file("linked-inst"));
  struct Case {
    std::string folder;
    std::string file;
    bool inside;
  };
  const Case cases[] = {
      {dir.file("inst"), dir.file("inst/gm/real.sf2"), true},
      {dir.file("inst"), dir.file("inst/gm/missing.sf2"), true},
      {dir.file("inst"), dir.file("inst/gm/link.sf2"), false},
      {dir.file("inst"), dir.file("inst/away/bank.sf2"), false},
      {dir.file("inst"), dir.file("inst/inner/real.sf2"), true},
      {dir.file("linked-inst"), dir.file("linked-inst/gm/real.sf2"), true},
      {dir.file("inst"), dir.file("instruments-other/x.sf2"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isInsideFolder(c.file, c.folder), c.inside) << c.file;
}
