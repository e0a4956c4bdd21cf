// Damaged instruments are refused with a message that names the file, the line and
// the reason, and never crash or hang the loader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "SfzFixture.h"
#include "TempDir.h"
#include "sfz/SfzInstrument.h"
#include "sfz/SfzPlayer.h"

using namespace VELMOR::SFZ;
using VELMOR::TEST::SineWav;
using VELMOR::TEST::TempDir;

namespace {

// Every case overwrites i.sfz and loads it with a new player, so none depends on an earlier one.
// Where a line number is expected it is checked too: gone.wav is named on the third line, but the
// error points to its region header on the second.
TEST(SfzLoadErrors, DamagedFilesAreRefusedWithWhereAndWhy) {
  struct Case {
    const char* name;
    std::string sfz;
    std::string expected;  // a part of the message
  } cases[] = {
      {"missing sample", "<region> sample=a.wav\n<region>\n sample=gone.wav", "i.sfz:2: sample '"},
      {"not audio", "<region> sample=text.wav", "cannot be read"},
      {"sample is a FIFO", "<region> sample=fifo.wav", "not a regular file"},
      {"sample is a folder", "<region> sample=sub", "not a regular file"},
      {"bad number", "<region> sample=a.wav\nlokey=abc", "i.sfz:2: lokey: 'abc' is not a note"},
      {"note out of range", "<region> sample=a.wav key=128", "key: '128' is not a note"},
      {"real not finite", "<region> sample=a.wav volume=1e999", "volume: '1e999' is not a number"},
      {"integer overflow", "<region> sample=a.wav offset=99999999999999999999999", "is not an integer"},
      {"fraction for an integer", "<region> sample=a.wav lovel=1.5", "lovel: '1.5' is not an integer"},
      {"bad word", "<region> sample=a.wav loop_mode=forever", "loop_mode: 'forever' is not one of its values"},
      {"include loop", "#include \"loop1.sfz\"", "loop2.sfz:1: #include \"loop1.sfz\" includes itself"},
      {"include self", "#include \"i.sfz\"", "includes itself"},
      {"include missing", "\n#include \"none.sfz\"", "i.sfz:2: #include \"none.sfz\" cannot be read"},
      {"include unquoted", "#include none.sfz", "#include needs a \"quoted path\""},
      {"unknown directive", "#import \"x\"", "unknown directive #import"},
      {"define without name", "#define X 1", "#define needs a $NAME"},
      {"unterminated header", "<region sample=a.wav", "unterminated header"},
      {"unterminated comment", "/* <region> sample=a.wav", "unterminated /* comment"},
      {"opcode before header", "sample=a.wav", "before any header"},
      {"no equals", "<region> lokey 60 sample=a.wav", "expected '=' after 'lokey'"},
      {"region without sample", "<region> key=60\n<region> sample=a.wav", "i.sfz:1: <region> has no sample"},
      {"no region", "<control> default_path=x/", "no <region> with a sample"},
      {"empty sample", "<region> sample=", "sample: empty path"},
  };
  TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("a.wav"), SineWav{440.0, 0.1});
  VELMOR::TEST::writeTextFile(dir.file("text.wav"), "RIFF? no, just text");
  VELMOR::TEST::writeTextFile(dir.file("loop1.sfz"), "<region> sample=a.wav\n#include \"loop2.sfz\"\n");
  VELMOR::TEST::writeTextFile(dir.file("loop2.sfz"), "#include \"loop1.sfz\"\n");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // loader that opened it that way before checking the file type would hang.
  ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  for (const Case& c : cases) {
    VELMOR::TEST::writeTextFile(dir.file("i.sfz"), c.sfz);
    SfzPlayer player;
    EXPECT_FALSE(player.loadSfzFile(dir.file("i.sfz"))) << c.name;
    EXPECT_NE(player.lastError().find(c.expected), std::string::npos) << c.name << ": " << player.lastError();
    EXPECT_EQ(player.regionCount(), 0) << c.name;
  }
}

// Finite numbers that are too large or too small are accepted here, while 1e999 and key=128 above
// fail the load. The offset is 2^32, and the end and loop points lie far beyond a 0.1 s sample, so
// an unclamped position would read outside its data.
TEST(SfzLoadErrors, OutOfRangeNumbersAreClampedAndPositionsKeptInsideTheSample) {
  TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("a.wav"), SineWav{440.0, 0.1});
  VELMOR::TEST::writeTextFile(dir.file("i.sfz"),
                              "<region> sample=a.wav offset=4294967296 end=99999999 loop_mode=loop_continuous "
                              "loop_start=90000 loop_end=100000 ampeg_release=1e300 volume=-1000 pan=-999 lovel=-5\n");
  SfzPlayer player;
  ASSERT_TRUE(player.loadSfzFile(dir.file("i.sfz"))) << player.lastError();
  player.noteOn(0, 60, 100);
  std::vector<float> left(4096), right(4096);
  player.renderBlock(left.data(), right.data(), 4096);
  for (std::size_t i = 0; i < left.size(); ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
}

// Loading drops the old instrument even when the new one fails: its voice is gone at once, before
// another block is rendered, and later notes find no region.
TEST(SfzLoadErrors, ARefusedReloadLeavesNothingLoaded) {
  TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("a.wav"), SineWav{440.0, 0.1});
  VELMOR::TEST::writeTextFile(dir.file("good.sfz"), "<region> sample=a.wav\n");
  VELMOR::TEST::writeTextFile(dir.file("bad.sfz"), "<region> sample=b.wav\n");
  SfzPlayer player;
  ASSERT_TRUE(player.loadSfzFile(dir.file("good.sfz")));
  player.noteOn(0, 60, 100);
  std::vector<float> out(256);
  player.renderBlock(out.data(), out.data(), 256);
  EXPECT_EQ(player.activeVoices(), 1);
  EXPECT_FALSE(player.loadSfzFile(dir.file("bad.sfz")));
  EXPECT_EQ(player.activeVoices(), 0);
  player.noteOn(0, 60, 100);
  // The buffer still holds the first block's sound, so renderBlock has to overwrite it with zeros
  // for firstSoundAt to report the full size, meaning no sound.
  player.renderBlock(out.data(), out.data(), 256);
  EXPECT_EQ(VELMOR::TEST::firstSoundAt(out), out.size());
  // Here the top-level file itself is missing, so the message carries its name but no line number.
  EXPECT_FALSE(player.loadSfzFile(dir.file("none.sfz")));
  EXPECT_NE(player.lastError().find("none.sfz: cannot be read"), std::string::npos) << player.lastError();
}

TEST(SfzLoadErrors, TextLimitsStopRunawayDefinesAndRegionCounts) {
  SfzInstrument out;
  std::string error;
  // Each line expands a 64 KiB definition 16 times: far past the text limit.
  std::string text = "#define $BIG " + std::string(65536, 'x') + "\n<region> sample=a.wav\n";
  std::string line = "label=";
  for (int i = 0; i < 16; ++i) line += "$BIG";
  // The source stays near 70 KB while these 64 lines would expand to 64 MiB, so the limit has to
  // count expanded text.
  for (int i = 0; i < 64; ++i) text += line + "\n";
  EXPECT_FALSE(parseSfzText(text, "/nowhere", out, error));
  EXPECT_NE(error.find("grows beyond"), std::string::npos) << error.substr(0, 200);

  // A value with millions of blanks is read in one pass (looking past each blank alone was quadratic).
  EXPECT_TRUE(parseSfzText("<region> sample=a.wav" + std::string(4 << 20, ' ') + "b.wav key=60", "/n", out, error))
      << error;
  // The refused text above held a region too; a count of 1 shows that it is not left in the
  // result.
  ASSERT_EQ(out.regions.size(), 1u);
  // The 4 MiB of blanks belong to the sample path, and key=60 after them must still start a new
  // opcode.
  EXPECT_EQ(out.regions[0].loKey, 60);

  EXPECT_FALSE(parseSfzText("#define $" + std::string(200, 'A') + " 1\n", "/n", out, error));
  EXPECT_NE(error.find("#define name longer than 128"), std::string::npos) << error;
  EXPECT_FALSE(parseSfzText("<region> " + std::string(200, 'o') + "=1", "/n", out, error));
  EXPECT_NE(error.find("opcode name longer than 128"), std::string::npos) << error;

  std::string many;
  // A region takes only 21 characters here, so 70000 of them reach the region limit before the
  // text limit.
  for (int i = 0; i < 70000; ++i) many += "<region>sample=a.wav\n";
  EXPECT_FALSE(parseSfzText(many, "/nowhere", out, error));
  EXPECT_NE(error.find("more than 65536 regions"), std::string::npos) << error;
}

}  // namespace
