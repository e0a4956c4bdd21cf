#include <gtest/gtest.h>

#include "vst3/Vst3Base.h"
#include "vst3/Vst3PluginFactory.h"
#include "vst3/Vst3Text.h"

using namespace VELMOR::VST3;

TEST(Vst3Ids, WordsAreLaidOutMostSignificantByteFirst) {
  const auto id = InterfaceId::fromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  const std::array<uint8, 16> expected = {0x22, 0x88, 0x8D, 0xDB, 0x15, 0x6E, 0x45, 0xAE,
                                          0x83, 0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25};
  EXPECT_EQ(IPluginBase::iid.bytes, expected);
  EXPECT_EQ(id, IPluginBase::iid);
  EXPECT_TRUE(IPluginBase::iid.matches(reinterpret_cast<const char*>(expected.data())));
  EXPECT_FALSE(IPluginFactory::iid.matches(reinterpret_cast<const char*>(expected.data())));
  EXPECT_FALSE(FUnknown::iid.matches(nullptr));
}

TEST(Vst3Ids, ComTextReversesTheFirstThreeGroups) {
  struct Case {
    std::array<uint8, 16> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "0403020106050807090A0B0C0D0E0F10"},
      {{0xAB, 0, 0, 0, 0, 0xCD, 0, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0xFF},
       "000000ABCD00EF00000000000000"
       "00FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(classIdComText(c.bytes), c.text);
}

TEST(Vst3Text, FixedFieldsStopAtTheirEnd) {
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator: a module may fill the whole field
  EXPECT_EQ(fixedText(full), "abcd");
  char part[8] = "ab";
  EXPECT_EQ(fixedText(part), "ab");
  char16 wide[6] = {u'V', 0x00DC, 0x20AC, 0xD83C, 0xDFB8, 0};
  EXPECT_EQ(fixedText(wide), "V\xC3\x9C\xE2\x82\xAC\xF0\x9F\x8E\xB8");
  char16 lone[3] = {0xDC00, u'x', 0xD800};  // unpaired surrogates, the last at the field's end
  EXPECT_EQ(fixedText(lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(Vst3Text, SubCategoriesSplitAtEachBar) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"", {}},
      {"Fx", {"Fx"}},
      {"Instrument|Synth", {"Instrument", "Synth"}},
      {"Fx||Delay|", {"Fx", "", "Delay", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitSubCategories(c.text), c.items) << c.text;
}
