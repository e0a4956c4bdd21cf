#include <gtest/gtest.h>

#include "plugins/PluginCategory.h"

using namespace AUDIO_PROCESSING;

// Both stages together, from the class's subcategory items to the log detail.
TEST(PluginClassification, DeclarationCorrectedByBuses) {
  struct Case {
    std::vector<std::string> items;
    PluginBusCounts buses;
    const char* category;
    bool overrode;
    const char* detail;
  };
  const Case cases[] = {
      {{"Fx"},
       {1, 1, 0},
       "",
       false,
       "category=(none) [audioIn=1, audioOut=1, midiIn=0] declares no instrument tag, and its bus layout agrees"},
      {{"Instrument", "Synth"},
       {0, 1, 1},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=0, audioOut=1, midiIn=1] declares itself an instrument, and its bus "
       "layout agrees"},
      {{"Instrument"},
       {1, 1, 0},
       "",
       true,
       "category=(none) [audioIn=1, audioOut=1, midiIn=0] declares itself an instrument, but it has an audio input "
       "and no MIDI input, so it cannot be played from the score - treated as an effect instead"},
      {{"Fx"},
       {0, 2, 0},
       "virtual_instrument",
       true,
       "category=virtual_instrument [audioIn=0, audioOut=2, midiIn=0] declares no instrument tag, but it has no "
       "audio input at all, so it cannot process a signal - treated as an instrument instead"},
      {{"Fx|Instrument"},
       {1, 1, 1},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=1, audioOut=1, midiIn=1] declares itself an instrument and has both "
       "audio and MIDI inputs (a hybrid) - kept as declared, since only the plugin knows which role is intended"},
      {{"Fx"},
       {0, 0, 0},
       "",
       false,
       "category=(none) [audioIn=0, audioOut=0, midiIn=0] declares no instrument tag, and its bus layout agrees"},
      // Tags that only look like the instrument tag declare nothing.
      {{"instrument"},
       {1, 1, 1},
       "",
       false,
       "category=(none) [audioIn=1, audioOut=1, midiIn=1] declares no instrument tag, and its bus layout agrees"},
      {{"Fx", "Instruments"},
       {1, 2, 1},
       "",
       false,
       "category=(none) [audioIn=1, audioOut=2, midiIn=1] declares no instrument tag, and its bus layout agrees"},
      {{},
       {2, 2, 0},
       "",
       false,
       "category=(none) [audioIn=2, audioOut=2, midiIn=0] declares no instrument tag, and its bus layout agrees"},
      // An unsplit subcategory text still declares an instrument.
      {{"Fx|Instrument|Synth"},
       {0, 1, 0},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=0, audioOut=1, midiIn=0] declares itself an instrument, and its bus "
       "layout agrees"},
      // A broken negative count matches no correcting rule.
      {{"Instrument"},
       {-1, 1, 0},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=-1, audioOut=1, midiIn=0] declares itself an instrument, and its bus "
       "layout agrees"},
      {{"Fx"},
       {0, -3, 0},
       "",
       false,
       "category=(none) [audioIn=0, audioOut=-3, midiIn=0] declares no instrument tag, and its bus layout agrees"},
  };
  for (const auto& c : cases) {
    const auto result = classifyPluginBuses(pluginCategoryFromSubCategories(c.items), c.buses);
    const std::string label = ::testing::PrintToString(c.items) + " " + result.categoryBuses;
    EXPECT_EQ(result.pluginCategory, c.category) << label;
    EXPECT_EQ(result.categoryOverrode, c.overrode) << label;
    EXPECT_EQ(result.isInstrument, std::string(c.category) == "virtual_instrument") << label;
    EXPECT_EQ(classificationLogDetail(result), c.detail) << label;
  }
}
