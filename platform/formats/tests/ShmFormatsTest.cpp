// The shared byte images, compared with images written out by hand: a field in
// the wrong place or of the wrong width changes the bytes the other program reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/ShmFormats.h"

using namespace VELMOR::FORMATS;

namespace {

// "0a0b 0c" -> bytes; blanks are ignored.
std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != '\n') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

template <class T>
std::vector<std::uint8_t> bytesOf(const T& value, std::size_t from, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::memcpy(out.data(), reinterpret_cast<const std::uint8_t*>(&value) + from, count);
  return out;
}

}  // namespace

TEST(ShmFormats, TransportSnapshotImage) {
  TransportSnapshot s;
  s.playback_state = kSnapshotPlaying;
  s.sequence = 0x0102030405060708ull;
  s.generation = 3;
  s.sample_position = -2;
  s.tick_position_q32 = std::int64_t{960} << 32;
  s.tempo_milli_bpm = 120000;
  s.flags = kSnapshotPlaying;
  s.timestamp_ns = 0x1122334455667788ull;
  s.sample_rate = 48000;
  s.source_id = 1;
  s.source_type = 1;
  s.source_generation = 7;
  s.channel_levels[0] = packLevelWord(1, 0);
  s.channel_levels[1] = packLevelWord(2, 500);
  s.channel_levels[43] = packLevelWord(0x12345, 1000);
  const auto golden =
      hex("54524e53 01000000 00010000 01000000"  // magic "TRNS", version, size 256, playing
          "08070605 04030201 03000000 00000000"  // sequence, generation
          "feffffff ffffffff 00000000 c0030000"  // sample -2, tick 960 << 32
          "c0d40100 01000000 88776655 44332211"  // tempo 120000, flags, timestamp
          "80bb0000 01000000 01000000 07000000"  // rate 48000, source id, type, generation
          "00000100 f4010200");                  // levels (1 << 16), (2 << 16) | 500
  EXPECT_EQ(bytesOf(s, 0, golden.size()), golden);
  EXPECT_EQ(bytesOf(s, 80 + 43 * 4, 4), hex("e8034523"));  // id keeps its low 16 bits
  EXPECT_EQ(bytesOf(s, 88, 164), std::vector<std::uint8_t>(164, 0)) << "words between are zero";
  EXPECT_TRUE(isAcceptedSnapshot(s));
  struct Case {
    const char* name;
    void (*damage)(TransportSnapshot&);
  };
  const Case refused[] = {
      {"magic", [](TransportSnapshot& t) { t.magic = 0x53525254; }},
      {"version", [](TransportSnapshot& t) { t.protocol_version = 2; }},
      {"size", [](TransportSnapshot& t) { t.struct_size = 255; }},
  };
  for (const Case& c : refused) {
    TransportSnapshot t = s;
    c.damage(t);
    EXPECT_FALSE(isAcceptedSnapshot(t)) << c.name;
  }
}

TEST(ShmFormats, MidiScheduleChunkImage) {
  MidiScheduleChunk c;
  c.sequence = 2;
  c.firstTick = 0x0102;
  c.lastTick = 0x0304;
  c.firstSample = -1;
  c.lastSample = 0x0506;
  c.eventCount = 1;
  MidiScheduleEvent& e = c.events[0];
  e.tickPosition = 1920;
  e.samplePosition = 48000;
  e.channelId = 2;
  e.status = 0x90;
  e.channel = 9;
  e.data1 = 60;
  e.data2 = 100;
  e.flags = kFlagClearHeldNotes;
  e.articulation = 16;
  e.sequence = 0xAABBCCDD;
  const auto golden =
      hex("01000000 02000000 00000000 00000000"  // version 1, sequence 2, both revisions 0
          "02010000 00000000 04030000 00000000"  // first and last tick
          "ffffffff ffffffff 06050000 00000000"  // first and last sample
          "01000000 00000000"                    // eventCount, reserved
          "80070000 00000000 80bb0000 00000000"  // tick 1920, sample 48000
          "02000000 00000000 00000000 90093c64"  // channel id, reserved, status channel key velocity
          "01100000 ddccbbaa");                  // flags, articulation, reserved, sequence
  EXPECT_EQ(bytesOf(c, 0, golden.size()), golden);
  EXPECT_EQ(bytesOf(c, 96, sizeof c - 96), std::vector<std::uint8_t>(sizeof c - 96, 0));
  const MidiScheduleChunk fresh;
  EXPECT_EQ(bytesOf(fresh, 0, 4), hex("01000000")) << "a new chunk is version 1";
}
