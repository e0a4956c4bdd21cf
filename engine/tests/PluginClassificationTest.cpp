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
      // Its main category is an instrument's: kept as one though it also takes audio.
      {{"Instrument", "Synth"},
       {1, 1, 1},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=1, audioOut=1, midiIn=1] declares itself an instrument and has both "
       "audio and MIDI inputs (a hybrid) - kept as declared, since only the plugin knows which role is intended"},
      // An effect first that may be an instrument too: where it takes audio it processes the channel's
      // sound and the channel keeps its own instrument (the toolkit's host checker: 11 audio inputs,
      // 2 event inputs); with outputs only it plays the score.
      {{"Fx|Instrument"},
       {1, 1, 1},
       "",
       false,
       "category=(none) [audioIn=1, audioOut=1, midiIn=1] declares itself an effect that may also be an "
       "instrument, and it has an audio input - an effect, processing the sound the channel's own instrument "
       "makes"},
      {{"Fx", "Instrument"},
       {11, 1, 2},
       "",
       false,
       "category=(none) [audioIn=11, audioOut=1, midiIn=2] declares itself an effect that may also be an "
       "instrument, and it has an audio input - an effect, processing the sound the channel's own instrument "
       "makes"},
      {{"Fx", "Instrument", "External"},
       {0, 2, 1},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=0, audioOut=2, midiIn=1] declares itself an effect that may also be an "
       "instrument, and it has no audio input, only outputs - played from the score as the channel's instrument"},
      {{"Fx|Instrument"},
       {0, 0, 1},
       "",
       false,
       "category=(none) [audioIn=0, audioOut=0, midiIn=1] declares itself an effect that may also be an instrument, "
       "and its bus layout agrees"},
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
      // An unsplit subcategory text counts tag by tag.
      {{"Instrument|Synth"},
       {0, 1, 0},
       "virtual_instrument",
       false,
       "category=virtual_instrument [audioIn=0, audioOut=1, midiIn=0] declares itself an instrument, and its bus "
       "layout agrees"},
      {{"Fx|Instrument|Synth"},
       {2, 2, 1},
       "",
       false,
       "category=(none) [audioIn=2, audioOut=2, midiIn=1] declares itself an effect that may also be an "
       "instrument, and it has an audio input - an effect, processing the sound the channel's own instrument "
       "makes"},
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
    const auto result = classifyPluginBuses(pluginDeclarationFromSubCategories(c.items), c.buses);
    const std::string label = ::testing::PrintToString(c.items) + " " + result.categoryBuses;
    EXPECT_EQ(result.pluginCategory, c.category) << label;
    EXPECT_EQ(result.categoryOverrode, c.overrode) << label;
    EXPECT_EQ(result.isInstrument, std::string(c.category) == "virtual_instrument") << label;
    EXPECT_EQ(classificationLogDetail(result), c.detail) << label;
  }
}
