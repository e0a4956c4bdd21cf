#include <gtest/gtest.h>

#include "plugins/Vst3Module.h"

using namespace AUDIO_PROCESSING;

namespace {
const std::string kPluginDir = VELMOR_VST3_TEST_PLUGIN_DIR;
}

TEST(Vst3ModulePath, BlanksThenOneQuotePair) {
  struct Case {
    const char* path;
    const char* normalized;
  };
  const Case cases[] = {
      {"  \"/p/Synth.vst3\" ", "/p/Synth.vst3"},
      {" \t\n/p/Synth.vst3\r\v\f", "/p/Synth.vst3"},
      {"\" /p/Synth.vst3 \"", " /p/Synth.vst3 "},  // the inside is not trimmed again
      {"\"\"/p\"\"", "\"/p\""},                    // one pair only
      {"\"", "\""},                                // a lone quote is no pair
      {"  \"  ", "\""},
      {"\"\"", ""},
      {"\"/p/Synth.vst3", "\"/p/Synth.vst3"},
      {"/p/Synth.vst3\"", "/p/Synth.vst3\""},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeModulePath(c.path), c.normalized) << "[" << c.path << "]";
}

TEST(Vst3ModulePath, LoadsInsideTheQuotesAndKeepsThePathAsPassed) {
  const std::string bundle = kPluginDir + "/Synth.vst3";
  struct Case {
    std::string path;
    bool loads;
  };
  const Case cases[] = {
      {"  \"" + bundle + "\" ", true},       {bundle + "\n", true}, {"\"", false}, {"\"" + bundle, false},
      {kPluginDir + "/Missing.vst3", false},
  };
  for (const auto& c : cases) {
    Vst3Module module;
    EXPECT_EQ(module.load(c.path), c.loads) << c.path;
    EXPECT_EQ(module.isLoaded(), c.loads) << c.path;
    EXPECT_EQ(module.path(), c.loads ? c.path : "") << c.path;
    EXPECT_EQ(module.factory() != nullptr, c.loads) << c.path;
    EXPECT_EQ(module.classInfos().empty(), !c.loads) << c.path;
  }
}

TEST(Vst3ModulePath, AFailedLoadDropsTheModuleHeldBefore) {
  Vst3Module module;
  ASSERT_TRUE(module.load(kPluginDir + "/Synth.vst3"));
  EXPECT_FALSE(module.load(kPluginDir + "/NoEntry.vst3"));
  EXPECT_FALSE(module.isLoaded());
  EXPECT_EQ(module.path(), "");
  EXPECT_TRUE(module.classInfos().empty());
  module.unload();  // harmless when empty
  EXPECT_FALSE(module.isLoaded());
}
