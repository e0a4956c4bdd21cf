// The .artmap grammar: which lines map an articulation and which are skipped whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/instruments/ArticulationMap.h"
#include "SfzFixture.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;

namespace {

// The tests look entries up by these ids, so they must match the position of each name in the
// articulation table. LineGrammar relies on 1 being palm_mute, and the next test checks that 7 is
// named slap.
constexpr std::uint32_t kPalmMute = 1;
constexpr std::uint32_t kSlap = 7;

// Renders an entry as one string so that a single comparison covers the count, the order, the kind
// and the values of its actions. A controller action 64 at 127 followed by note 26 becomes
// "cc64=127,26", and an entry without actions becomes the empty string.
std::string describe(const ArticulationEntry& e) {
  std::string out;
  for (std::uint8_t i = 0; i < e.count; ++i) {
    const ArticulationAction& a = e.actions[i];
    if (!out.empty()) out += ",";
    out += a.kind == ArticulationAction::KeyswitchNote
               ? std::to_string(a.number)
               : "cc" + std::to_string(a.number) + "=" + std::to_string(a.value);
  }
  return out;
}

TEST(ArticulationMap, LineGrammar) {
  struct Case {
    const char* text;
    const char* palmMute;  // the entry of palm_mute afterwards
    std::uint64_t mapped;
  } cases[] = {
      {"palm_mute = 24", "24", 1},
      {"  palm_mute\t=\t24  ", "24", 1},
      {"palm_mute = 24, x", "", 0},
      {"palm_mute = 1, 2, 3, 4, 5", "", 0},
      {"palm_mute = 1, 2, 3, 4", "1,2,3,4", 1},
      {"palm_mute = , 24 ,", "24", 1},
      {"palm_mute = ,,", "", 0},
      {"Palm_Mute = 24", "", 0},
      {"palm-mute = 24", "", 0},
      {"palm_mute = 128", "", 0},
      {"palm_mute = cc:128:0", "", 0},
      {"palm_mute = cc:64", "", 0},
      {"palm_mute = cc::5", "", 0},
      {"palm_mute = CC:64:127", "", 0},
      {"palm_mute = cc:64:127, 26", "cc64=127,26", 1},
      {"palm_mute = cc: 64:127", "", 0},
      {"palm_mute = 2 4", "", 0},
      {"palm_mute = -1", "", 0},
      {"palm_mute = +24", "", 0},
      {"palm_mute = 0x18", "", 0},
      {"palm_mute = 99999999999999999999", "", 0},
      {"palm_mute = 024", "24", 1},
      {"palm_mute = 24 # 25", "24", 1},
      {"# palm_mute = 24", "", 0},
      {"palm_mute 24", "", 0},
      {"palm_mute =", "", 0},
      {"= 24", "", 0},
      {"palm_mute = 24 = 25", "", 0},
      {"palm_mute = 24\r\nslap = 28\r\n", "24", 2},
      {"\xEF\xBB\xBFpalm_mute = 24\nslap = 28", "", 1},
      {"palm_mute = 24\npalm_mute = 25, 26", "25,26", 1},
      {"palm_mute = 24\npalm_mute = 200", "24", 1},
  };
  // A fresh map per case keeps a mapping made by one text from showing up in the next.
  for (const Case& c : cases) {
    ArticulationMap map;
    map.readArticulationText(c.text);
    EXPECT_EQ(describe(map.articulationEntry(kPalmMute)), c.palmMute) << c.text;
    // The count is of mapped articulations, not of lines read: two valid palm_mute lines leave 1,
    // with the later one in force. An invalid later line takes nothing away, so 24 followed by 200
    // still reads 24.
    EXPECT_EQ(map.mappedCount(), c.mapped) << c.text;
  }
}

TEST(ArticulationMap, EveryNameMapsItsIdAndLargeIdsAreEmpty) {
  std::string text;
  for (std::uint32_t id = 0; id < ArticulationMap::kArticulationCount; ++id) {
    // Adding 10 makes the note differ from the id, so a mix-up of the two would show. Ids 0 to 16
    // get notes 10 to 26, well below the limit of 127.
    text += std::string(articulationName(id)) + " = " + std::to_string(id + 10) + "\n";
  }
  ArticulationMap map;
  map.readArticulationText(text);
  EXPECT_EQ(map.mappedCount(), 17u);
  for (std::uint32_t id = 0; id < ArticulationMap::kArticulationCount; ++id) {
    EXPECT_EQ(describe(map.articulationEntry(id)), std::to_string(id + 10)) << articulationName(id);
  }
  EXPECT_EQ(articulationName(kSlap), "slap");
  // With 17 articulations, id 17 is the first past the end; it must give an empty entry instead of
  // reading beyond the table. Both numbers change when an articulation is added.
  EXPECT_EQ(map.articulationEntry(17).count, 0);
  EXPECT_EQ(map.articulationEntry(200).count, 0);
  map.clearArticulationMap();
  EXPECT_EQ(map.mappedCount(), 0u);
  EXPECT_EQ(map.articulationEntry(0).count, 0);
}

TEST(ArticulationMap, TheFileBesideTheInstrumentIsReadAndOddFilesLeaveItEmpty) {
  struct Case {
    const char* sfz;
    const char* artmap;
  } paths[] = {{"/a/lead.sfz", "/a/lead.artmap"},
               {"/a/lead", "/a/lead.artmap"},
               {"/a.b/lead", "/a.b/lead.artmap"},
               {"/a/x.y.sfz", "/a/x.y.artmap"},
               {"lead.sfz", "lead.artmap"}};
  // The extension is taken from the last path component alone, and from its last dot: the dot in
  // /a.b stays, and x.y.sfz keeps x.y.
  for (const auto& c : paths) EXPECT_EQ(articulationMapPath(c.sfz), c.artmap) << c.sfz;

  VELMOR::TEST::TempDir dir;
  ArticulationMap map;
  VELMOR::TEST::writeTextFile(dir.file("lead.artmap"), "# techniques\nnormal = 36\nslap = 28   # thumb\n");
  // No lead.sfz is written here; its path serves just to derive the path of the map file.
  map.loadArticulationMap(dir.file("lead.sfz"));
  EXPECT_EQ(map.mappedCount(), 2u);
  EXPECT_EQ(describe(map.articulationEntry(kSlap)), "28");

  // The map still holds two entries at this point, so this load also shows that a missing file
  // empties it instead of keeping the previous instrument's mapping.
  map.loadArticulationMap(dir.file("none.sfz"));  // no map file
  EXPECT_EQ(map.mappedCount(), 0u);
  ASSERT_EQ(::mkdir(dir.file("folder.artmap").c_str(), 0700), 0);
  map.loadArticulationMap(dir.file("folder.sfz"));
  EXPECT_EQ(map.mappedCount(), 0u);
  ASSERT_EQ(::mkfifo(dir.file("fifo.artmap").c_str(), 0600), 0);
  map.loadArticulationMap(dir.file("fifo.sfz"));  // would block a plain open
  EXPECT_EQ(map.mappedCount(), 0u);
  // The first line is valid and 12 bytes long, which puts the file 12 bytes over the limit. A
  // count of 0 shows that such a file is refused whole, not read up to the limit.
  VELMOR::TEST::writeTextFile(dir.file("huge.artmap"),
                              "normal = 36\n" + std::string(ArticulationMap::kMaxFileBytes, '#'));
  map.loadArticulationMap(dir.file("huge.sfz"));
  EXPECT_EQ(map.mappedCount(), 0u);
}

}  // namespace
