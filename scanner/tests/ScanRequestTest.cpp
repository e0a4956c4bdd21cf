// Scan request payloads and the roots they give, with Linux path rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "format/FormatScanners.h"
#include "format/Vst3FormatScanner.h"
#include "plugins/PluginCategory.h"
#include "ScanRequest.h"
#include "TempDir.h"

using namespace SCANNER;
using VELMOR::TEST::TempDir;

namespace {

std::vector<std::string> defaults() { return VST_SCAN::collectDefaultDirectories(); }

std::vector<std::string> withDefaults(std::vector<std::string> given) {
  auto all = defaults();
  all.insert(all.end(), given.begin(), given.end());
  return all;
}

}  // namespace

TEST(ScanRequest, PayloadFields) {
  struct Case {
    const char* payload;
    bool includeDefault;
    std::vector<std::string> directories;
  };
  const Case cases[] = {
      {"{}", true, {}},
      {R"({"includeDefault":false})", false, {}},
      {R"({"includeDefault":"false"})", true, {}},
      {R"({"includeDefault":0})", true, {}},
      {R"({"directories":[" /a ","","  ","/b"],"directory":"/c"})", true, {"/a", "/b", "/c"}},
      {R"({"directories":["/a",],"directory":""})", true, {"/a"}},
      {R"({"directories":["/a",2],"directory":"/c"})", true, {"/c"}},
      {R"({"directories":["/a",["/b"]]})", true, {}},
      // Escaped characters are read, a NUL too: such a folder is refused by name later.
      {R"({"directories":["/a\u0041","/n\u0000ul"],"directory":"/c"})", true, {"/aA", std::string("/n\0ul", 5), "/c"}},
      {R"({"directories":["/a")", true, {}},
      {R"({"directories":"/a","directory":"/c"})", true, {"/c"}},
      {R"({"directories":["/tab\there","/quote\"d"]})", true, {"/tab\there", "/quote\"d"}},
      {R"({"directory":"\t/padded\n"})", true, {"/padded"}},
  };
  for (const auto& c : cases) {
    const ScanRequest r = parseScanRequest(c.payload);
    EXPECT_EQ(r.includeDefault, c.includeDefault) << c.payload;
    EXPECT_EQ(r.directories, c.directories) << c.payload;
  }
}

TEST(ScanRequest, StringArrays) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"[]", true, {}},
      {" [ \"a\" , \"\" ] ", true, {"a", ""}},
      {R"(["a",])", true, {"a"}},
      {"[", false, {}},
      {R"(["a",)", false, {}},
      {R"(["a" "b"])", false, {}},
      {R"(["a\x"])", false, {}},
      {R"(["a\)", false, {}},
      {R"(["\u00e9\u20AC\ud83c\udfb8"])", true, {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB8"}},
      {R"(["\ud83c"])", false, {}},
      {R"(["\udfb8"])", false, {}},
      {R"(["\u00g0"])", false, {}},
      {R"(["\u00e"])", false, {}},
      {"[1]", false, {}},
      {"{}", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> items;
    EXPECT_EQ(parseJsonStringArray(c.text, items), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(items, c.items) << c.text;
    }
  }
}

TEST(ScanRoots, DefaultsFirstThenGivenFoldersInNormalFormWithoutRepeats) {
  struct Case {
    std::vector<std::string> given;
    bool includeDefault;
    std::vector<std::string> roots;
  };
  const Case cases[] = {
      {{}, true, defaults()},
      {{}, false, {}},
      {{"/usr/lib/vst3/"}, true, defaults()},  // names a default folder: the default's form stays
      {{" /p/Plugins/ ", "/p/Plugins"}, false, {"/p/Plugins/"}},
      // Letter case and backslashes are part of a Linux name.
      {{"/p/Plugins", "/p/plugins", "/p\\Plugins"}, false, {"/p/Plugins", "/p/plugins", "/p\\Plugins"}},
      {{"/a/./b/../c", "//a//c"}, false, {"/a/c"}},
      {{"/..", "/"}, false, {"/"}},
      {{"/\xC3\xBC", "/\xC3\x9C"}, false, {"/\xC3\xBC", "/\xC3\x9C"}},
      {{"/missing/folder", "/etc/hostname"}, true, withDefaults({"/missing/folder", "/etc/hostname"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveScanRoots(c.given, c.includeDefault), c.roots) << ::testing::PrintToString(c.given);
  }
}

TEST(ScanRoots, KeysIgnoreOnlyTrailingSlashes) {
  EXPECT_EQ(scanRootKey("/a/B//"), "/a/B");
  EXPECT_EQ(scanRootKey("/"), "/");
  EXPECT_EQ(scanRootKey("/a\\"), "/a\\");
}

TEST(ScanRoots, DefaultFoldersOnLinux) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::vector<std::string> expected = {std::string(home) + "/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"};
  EXPECT_EQ(defaults(), expected);
  EXPECT_FALSE(VST_SCAN::anyScannerWithoutDefaultDirs());
}

TEST(ScanRequest, Targets) {
  EXPECT_TRUE(hasScanTargets(parseScanRequest("{}")));
  EXPECT_FALSE(hasScanTargets(parseScanRequest(R"({"includeDefault":false})")));
  EXPECT_FALSE(hasScanTargets(parseScanRequest(R"({"includeDefault":false,"directories":[" "]})")));
  EXPECT_TRUE(hasScanTargets(parseScanRequest(R"({"includeDefault":false,"directory":"/x"})")));
}

TEST(ScanFolders, EachGivenFolderIsCheckedOnItsOwn) {
  TempDir tree;
  const std::string good = tree.file("good");
  std::filesystem::create_directory(good);
  const std::string file = tree.file("file");
  std::ofstream(file) << "not a folder\n";
  const std::string nul = good + std::string("\0x", 2);
  struct Case {
    std::string folder;
    const char* reason;  // empty: usable
  };
  const Case cases[] = {
      {nul, "the folder name contains a NUL character"},
      {"plugins/vst3", "not an absolute path"},
      {"~/.vst3", "not an absolute path"},
      {tree.file("missing"), "no such folder"},
      {file + "/below", "no such folder"},
      {file, "not a folder"},
      {good, ""},
      {good + "/", ""},
  };
  std::vector<std::string> folders;
  for (const auto& c : cases) {
    EXPECT_EQ(checkScanFolder(c.folder), c.reason) << c.folder;
    folders.push_back(c.folder);
  }
  const FolderCheck check = checkScanFolders(folders);
  EXPECT_EQ(check.usable, (std::vector<std::string>{good, good + "/"}));
  ASSERT_EQ(check.refused.size(), 6u);
  EXPECT_EQ(check.refused[0].folder, nul);  // as given, for the warning
  EXPECT_EQ(check.refused[3].reason, "no such folder");
  EXPECT_EQ(refusedFoldersText({check.refused[0], check.refused[1]}),
            "Nothing to scan: every folder given was refused: " + good +
                "\\0x (the folder name contains a NUL character); plugins/vst3 (not an absolute path)");
  EXPECT_EQ(shownFolder("/a\tb\x7f\xC3\xA9"), "/a\\x09b\\x7f\xC3\xA9");
}

TEST(Vst3Names, OnlyAnExactExtensionMarksAModule) {
  struct Case {
    const char* name;
    bool module;
  };
  const Case cases[] = {
      {"Synth.vst3", true},      {"x.vst3", true},     {"a.b.vst3", true}, {"Synth.VST3", false}, {".vst3", false},
      {"Synth.vst3.bak", false}, {"Synth.vst", false}, {"vst3", false},    {"..vst3", true},      {"a:b.vst3", true},
  };
  for (const auto& c : cases) EXPECT_EQ(VST_SCAN::isVst3ModuleName(c.name), c.module) << c.name;
}

TEST(PluginCategory, InstrumentItemsMakeAVirtualInstrument) {
  struct Case {
    std::vector<std::string> items;
    const char* category;
  };
  const Case cases[] = {
      {{"Instrument", "Synth"}, "virtual_instrument"},
      {{"Instrument|Sampler"}, "virtual_instrument"},
      // An effect first, that may also be an instrument: which one its buses decide at the load.
      {{"Fx", "Instrument"}, ""},
      {{"Fx|Instrument"}, ""},
      {{"Fx|Instrument|Drum"}, ""},
      {{"Synth", "Instrument"}, ""},
      {{"Fx", "Delay"}, ""},
      {{"instrument"}, ""},
      {{"Instruments"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AUDIO_PROCESSING::pluginCategoryFromSubCategories(c.items), c.category)
        << ::testing::PrintToString(c.items);
  }
}
