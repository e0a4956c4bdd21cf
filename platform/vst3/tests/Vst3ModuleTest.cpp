// The module loader against Velmor's real test bundles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "vst3/ModuleLimits.h"
#include "vst3/Vst3Module.h"
#include "vst3/Vst3Text.h"

using namespace VELMOR::VST3;

namespace {

// Loads test bundles through the module loader and checks what comes out: the library path derived
// from a bundle's name, the classes and vendor read from its factory, and the error text when
// loading is refused. Successful loads use prebuilt bundles found by name in the test plug-in
// folder, while most refused inputs are built on the spot in a temporary folder that removes
// itself.
std::string bundle(const std::string& name) { return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3"; }

struct TempFolder {
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which
    // afterwards holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-vst3-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

}  // namespace

TEST(Vst3Module, BundleFolderLeadsToTheLibraryForThisMachine) {
  EXPECT_EQ(bundleLibraryPath("/p/Synth.vst3"),
            std::string("/p/Synth.vst3/Contents/") + kBundleArchFolder + "/Synth.so");
  // A trailing slash must not leave the library name empty; both spellings name Synth.so.
  EXPECT_EQ(bundleLibraryPath("/p/Synth.vst3/"),
            std::string("/p/Synth.vst3/Contents/") + kBundleArchFolder + "/Synth.so");
}

TEST(Vst3Module, ReadsEveryFactoryLevel) {
  struct Case {
    const char* bundle;
    std::vector<std::string> names;
    std::vector<std::string> vendors;
    std::vector<std::string> firstSubCategories;
  };
  // Names and vendors are matched by index, so both lists need one entry per class. An empty
  // vendor is expected as it stands, with no fallback to the factory's. The bytes C3 9C are a
  // UTF-8 letter outside ASCII.
  const Case cases[] = {
      {"Synth",
       {"Velmor Synth", "Velmor Synth Pad \xC3\x9C", "Velmor Synth Controller"},
       {"Velmor Test Audio", "", "Velmor Test Audio"},
       {"Instrument", "Synth"}},
      {"Echo", {"Velmor Echo"}, {"Velmor Test Audio"}, {"Fx", "Delay"}},
      // A first-version factory has no vendor or subcategories per class.
      {"Legacy", {"Velmor Legacy"}, {""}, {}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto module = Module::create(bundle(c.bundle), error);
    ASSERT_TRUE(module) << c.bundle << ": " << error;
    EXPECT_EQ(module->libraryPath(), bundleLibraryPath(bundle(c.bundle)));
    const auto classes = module->classInfos();
    // Must be fatal, since the loop below indexes the expected lists by the position of each
    // loaded class.
    ASSERT_EQ(classes.size(), c.names.size()) << c.bundle;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      EXPECT_EQ(classes[i].name, c.names[i]) << c.bundle;
      EXPECT_EQ(classes[i].vendor, c.vendors[i]) << c.bundle;
    }
    EXPECT_EQ(classes[0].subCategories, c.firstSubCategories) << c.bundle;
    EXPECT_EQ(classes[0].category, kAudioModuleClass) << c.bundle;
  }
}

TEST(Vst3Module, ClassIdsAndFactoryInfoComeThrough) {
  std::string error;
  auto module = Module::create(bundle("Echo"), error);
  ASSERT_TRUE(module) << error;
  EXPECT_EQ(module->factoryInfo().vendor, "Velmor Test Factory");
  EXPECT_EQ(classIdComText(module->classInfos().at(0).id), "0403020106050807090A0B0C0D0E0F10");
}

TEST(Vst3Module, RefusesWhatIsNoLoadableModule) {
  TempFolder dir;
  const std::string fifo = dir.path + "/Pipe.vst3";
  // Opening a pipe for reading can block until a writer appears, so the loader has to reject it by
  // file type before opening it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = dir.path + "/x.vst3";
  {
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not a library\n", f);
    std::fclose(f);
  }
  const std::string emptyBundle = dir.path + "/Empty.vst3";
  std::filesystem::create_directories(emptyBundle + "/Contents");
  const std::string fifoBundle = dir.path + "/Fifo.vst3";
  std::filesystem::create_directories(fifoBundle + "/Contents/" + kBundleArchFolder);
  // Here the bundle layout is right but a pipe sits where the library belongs, so the type check
  // must also cover the resolved path.
  ASSERT_EQ(::mkfifo(bundleLibraryPath(fifoBundle).c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string errorStart;
  };
  const Case cases[] = {
      {bundle("NoEntry"), "the module exports no ModuleEntry function"},
      {bundle("EntryFails"), "ModuleEntry failed"},
      {dir.path + "/missing.vst3", "cannot read the module's status"},
      {fifo, "not a regular file"},
      {fifoBundle, "not a regular file"},
      {emptyBundle, "the bundle holds no module for this machine"},
      {text, ""},  // dlopen's own text
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Module::create(c.path, error)) << c.path;
    EXPECT_FALSE(error.empty()) << c.path;
    // rfind from position 0 tests for a prefix only. The empty prefix of the text file matches any
    // message, so that case rests on the non-empty check above.
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.path << ": " << error;
  }
}

TEST(Vst3Module, LoadsAModuleFileDirectly) {
  std::string error;
  auto module = Module::create(bundleLibraryPath(bundle("Echo")), error);
  ASSERT_TRUE(module) << error;
  EXPECT_EQ(module->classInfos().size(), 1u);
}
