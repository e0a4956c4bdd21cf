// The SoundFont 2 reader: regions resolved from real and generated banks, and
// damaged banks refused with a reason instead of a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "audio/instruments/EmbeddedBank.h"
#include "audio/instruments/soundfont/SoundFontBank.h"
#include "audio/instruments/soundfont/SoundFontSynth.h"
#include "SoundFontTestBank.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

std::unique_ptr<SoundFontBank> readBytes(const std::vector<std::uint8_t>& bytes, std::string& error) {
  MemoryBankStream stream(bytes.data(), bytes.size());
  return readSoundFontBank(stream, error);
}

const SoundFontPreset* findPreset(const SoundFontBank& bank, int bankNumber, int presetNumber) {
  for (const SoundFontPreset& p : bank.presets) {
    if (p.bank == bankNumber && p.preset == presetNumber) return &p;
  }
  return nullptr;
}

// Presets that show how preset and instrument zones combine.
TestBank rangedBank() {
  TestBank b;
  b.addSine(440.0, 44100, 69);
  b.instruments.push_back({"ranged",
                           {{amount(48, 100), amount(17, 500)},
                            {keyRange(60, 72), amount(54, 3), sampleId(0)},
                            {keyRange(0, 59), velRange(0, 63), amount(54, 2), sampleId(0)}}});
  b.instruments.push_back({"loud", {{amount(48, 1440), amount(17, -200), amount(54, 2), sampleId(0)}}});
  b.presets.push_back({"Drums", 0, 128, {{instrument(1)}}});
  b.presets.push_back({"Alpha", 0, 0, {{amount(48, 100), amount(17, 300)}, {keyRange(70, 127), instrument(0)}}});
  b.presets.push_back({"Beta", 5, 0, {{instrument(1)}}});
  b.presets.push_back({"Beta twin", 5, 0, {{instrument(1)}, {amount(48, 500)}}});
  b.presets.push_back({"A name of more than nineteen", 7, 0, {{instrument(1)}}});
  return b;
}

}  // namespace

TEST(SoundFontBank, PresetAndInstrumentZonesResolveIntoRegions) {
  std::string error;
  const auto bank = readBytes(rangedBank().bytes(), error);
  ASSERT_TRUE(bank) << error;
  ASSERT_EQ(bank->presets.size(), 5u);
  // Sorted by bank, then number, then file order: two presets of one number are both kept.
  EXPECT_EQ(bank->presets[0].name, "Alpha");
  EXPECT_EQ(bank->presets[1].name, "Beta");
  EXPECT_EQ(bank->presets[2].name, "Beta twin");
  EXPECT_EQ(bank->presets[3].name, "A name of more than");
  EXPECT_EQ(bank->presets[4].name, "Drums");

  const SoundFontPreset& alpha = bank->presets[0];
  ASSERT_EQ(alpha.regions.size(), 1u);  // the 0..59 zone does not meet the preset's 70..127
  const SoundFontRegion& r = alpha.regions[0];
  EXPECT_EQ(r.loKey, 70);
  EXPECT_EQ(r.hiKey, 72);
  EXPECT_FLOAT_EQ(r.attenuation, 8.0f);  // 100 + 100 centibels at the format's 0.4: 80 cB
  EXPECT_FLOAT_EQ(r.pan, 0.5f);          // 500 + 300, limited
  EXPECT_EQ(r.loopMode, 2);              // sampleModes 3
  EXPECT_EQ(r.pitchKeyCenter, 69);       // from the sample header
  EXPECT_EQ(r.sampleRate, 44100u);
  EXPECT_FLOAT_EQ(r.ampEnv.attack, 0.0f);  // -12000 timecents: instant
  EXPECT_FLOAT_EQ(r.ampEnv.sustain, 1.0f);

  const SoundFontRegion& loud = bank->presets[1].regions.at(0);
  EXPECT_FLOAT_EQ(loud.attenuation, 57.6f);  // 1440 cB, the most, at 0.4
  EXPECT_FLOAT_EQ(loud.pan, -0.2f);
  EXPECT_EQ(loud.loopMode, 0);  // sampleModes 2 does not loop
  // A zone without instrument after the first one yields nothing.
  EXPECT_EQ(bank->presets[2].regions.size(), 1u);

  // Looked up by number, the lower-sorted of the two presets 5 is found.
  SoundFontSynth synth(readBytes(rangedBank().bytes(), error));
  ASSERT_TRUE(synth.selectPresetNumber(0, 5, false));
  EXPECT_EQ(synth.channel(0)->presetIndex, 1);
  ASSERT_TRUE(synth.selectPresetNumber(0, 0, true));
  EXPECT_EQ(synth.channel(0)->presetIndex, 4);
}

TEST(SoundFontBank, SampleHeaderEndsAndTheTwentyFourBitChunk) {
  struct Case {
    const char* what;
    std::int64_t headerEnd;    // -1: one past the bank's sample count
    std::int64_t expectedEnd;  // -1: the bank's sample count
  };
  const Case cases[] = {{"end inside the bank", 1000, 1001}, {"end 0", 0, -1}, {"end beyond the bank", -1, -1}};
  for (const Case& c : cases) {
    TestBank b;
    b.addSine(441.0, 44100, 60, 5000);
    b.with24BitChunk = true;
    const std::size_t count = b.samples.size();
    b.headers[0].end =
        c.headerEnd < 0 ? static_cast<std::uint32_t>(count + 1) : static_cast<std::uint32_t>(c.headerEnd);
    b.instruments.push_back({"i", {{sampleId(0)}}});
    b.presets.push_back({"p", 0, 0, {{instrument(0)}}});
    std::string error;
    const auto bank = readBytes(b.bytes(), error);
    ASSERT_TRUE(bank) << c.what << ": " << error;
    ASSERT_EQ(bank->sampleCount, count) << c.what;
    const std::int64_t expected = c.expectedEnd < 0 ? static_cast<std::int64_t>(count) : c.expectedEnd;
    EXPECT_EQ(bank->presets[0].regions.at(0).end, expected) << c.what;
    // The extension chunk is skipped: the samples stay the 16-bit values, with two silent guard
    // samples after them (the 4-point interpolation reads two ahead).
    EXPECT_FLOAT_EQ(bank->samples[10], static_cast<float>(b.samples[10]) / 32767.0f) << c.what;
    EXPECT_EQ(bank->samples.size(), count + 2) << c.what;
    EXPECT_EQ(bank->samples.back(), 0.0f) << c.what;
  }
}

TEST(SoundFontBank, SharedTestBankLoads) {
  const std::filesystem::path file = std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/default.sf2";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "../shared/testdata is absent";
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  FileBankStream stream(f);
  std::string error;
  const auto bank = readSoundFontBank(stream, error);
  std::fclose(f);
  ASSERT_TRUE(bank) << error;
  ASSERT_EQ(bank->presets.size(), 129u);
  EXPECT_EQ(bank->sampleCount, 629855u);
  // Program 25, the steel-string guitar: three key ranges, each looped, on its own root key.
  const SoundFontPreset* guitar = findPreset(*bank, 0, 25);
  ASSERT_NE(guitar, nullptr);
  EXPECT_EQ(guitar->name, "Steel-str.Gt");
  ASSERT_EQ(guitar->regions.size(), 3u);
  const int lo[] = {0, 55, 64}, hi[] = {54, 63, 127}, root[] = {52, 53, 62};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(guitar->regions[i].loKey, lo[i]) << i;
    EXPECT_EQ(guitar->regions[i].hiKey, hi[i]) << i;
    EXPECT_EQ(guitar->regions[i].pitchKeyCenter, root[i]) << i;
    EXPECT_EQ(guitar->regions[i].loopMode, 1) << i;
  }
  EXPECT_FLOAT_EQ(guitar->regions[2].attenuation, 3.2f);  // 80 cB at 0.4
  const SoundFontPreset& drums = bank->presets.back();
  EXPECT_EQ(drums.bank, 128);
  EXPECT_EQ(drums.preset, 0);
  EXPECT_EQ(drums.regions.size(), 61u);
}

TEST(SoundFontBank, EmbeddedGeneralMidiBank) {
  const EmbeddedBank embedded = loadEmbeddedBank();
  ASSERT_EQ(embedded.size, 1351896u);
  MemoryBankStream stream(embedded.bytes, embedded.size);
  std::string error;
  const auto bank = readSoundFontBank(stream, error);
  ASSERT_TRUE(bank) << error;
  ASSERT_EQ(bank->presets.size(), 132u);
  for (int program = 0; program < 128; ++program) {
    const SoundFontPreset& p = bank->presets[static_cast<std::size_t>(program)];
    EXPECT_EQ(p.bank, 0) << program;
    EXPECT_EQ(p.preset, program) << program;
    EXPECT_FALSE(p.regions.empty()) << program;
  }
  const int kits[] = {0, 8, 32, 40};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bank->presets[128 + i].bank, 128);
    EXPECT_EQ(bank->presets[128 + i].preset, kits[i]);
  }
  // Every resolved region lies inside the sample array.
  for (const SoundFontPreset& p : bank->presets) {
    for (const SoundFontRegion& r : p.regions) {
      ASSERT_LT(r.offset, r.end) << p.name;
      ASSERT_LE(r.end, static_cast<std::int64_t>(bank->sampleCount)) << p.name;
      ASSERT_LE(r.loopStart, r.loopEnd) << p.name;
      ASSERT_LE(r.loopEnd, static_cast<std::int64_t>(bank->sampleCount)) << p.name;
    }
  }
}

TEST(SoundFontBank, DamagedBanksAreRefusedWithAReason) {
  const std::vector<std::uint8_t> good = rangedBank().bytes();
  const std::size_t pdta = findChunk(good, "pdta");
  const std::size_t phdr = findChunk(good, "phdr");
  const std::size_t pbag = findChunk(good, "pbag");
  const std::size_t ibag = findChunk(good, "ibag");
  const std::size_t smpl = findChunk(good, "smpl");
  ASSERT_NE(phdr, std::string::npos);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"wrong RIFF id", [](auto& b) { b[3] = 'X'; }, "no RIFF form sfbk"},
      {"wrong form type", [](auto& b) { b[11] = 'X'; }, "no RIFF form sfbk"},
      {"empty file", [](auto& b) { b.clear(); }, "no RIFF form sfbk"},
      {"phdr size not a whole number of records", [&](auto& b) { write32(b, phdr + 4, 37); }, "phdr"},
      {"pdta larger than its parent", [&](auto& b) { write32(b, pdta - 4, 0xFFFFFFF0u); }, "phdr"},
      {"a record chunk id that is not text", [&](auto& b) { b[pbag] = 0x01; }, "pbag"},
      {"samples claim 2 GB the file does not have",
       [&](auto& b) {
         write32(b, 4, 0xFFFFFFF0u);
         write32(b, smpl - 8, 0x7FFFFFF0u);
         write32(b, smpl + 4, 0x7FFFFFE0u);
       },
       "no sample data"},
      {"a preset's zones beyond the zone table", [&](auto& b) { write16(b, phdr + 8 + 38 + 24, 60000); },
       "outside the preset zone table"},
      {"a preset zone's generators beyond the table", [&](auto& b) { write16(b, pbag + 8 + 4, 60000); },
       "outside the generator table"},
      {"an instrument zone's generators beyond the table", [&](auto& b) { write16(b, ibag + 8 + 4, 60000); },
       "outside the generator table"},
      {"zones in falling order", [&](auto& b) { write16(b, phdr + 8 + 24, 3); }, "outside the preset zone table"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(readBytes(bytes, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // Cut anywhere, the bank is refused without reading past what is there.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    std::string error;
    EXPECT_FALSE(readBytes(cut, error)) << n;
    EXPECT_FALSE(error.empty()) << n;
  }
}

TEST(SoundFontBank, ZonesNamingWhatIsNotThereAreDroppedAndWildAddressesStayInside) {
  TestBank b;
  b.addSine(440.0, 44100, 69, 2000);
  b.instruments.push_back({"missing sample", {{sampleId(999)}}});
  // Addresses far outside the samples, and a loop that ends before it starts.
  b.instruments.push_back({"wild",
                           {{amount(3, 32000), amount(50, 2000), amount(2, -32000), amount(54, 1), amount(58, 30000),
                             amount(51, 100), sampleId(0)}}});
  b.instruments.push_back({"start beyond the end", {{amount(0, 32000), amount(4, 30000), sampleId(0)}}});
  b.instruments.push_back({"backwards loop", {{amount(2, 1500), amount(3, -1500), amount(54, 1), sampleId(0)}}});
  b.presets.push_back({"missing instrument", 0, 0, {{instrument(999)}}});
  b.presets.push_back({"missing sample", 1, 0, {{instrument(0)}}});
  b.presets.push_back({"wild", 2, 0, {{instrument(1)}}});
  b.presets.push_back({"backwards loop", 3, 0, {{instrument(3)}}});
  b.presets.push_back({"start beyond the end", 4, 0, {{instrument(2)}}});
  std::string error;
  auto bank = readBytes(b.bytes(), error);
  ASSERT_TRUE(bank) << error;
  EXPECT_TRUE(bank->presets[0].regions.empty());
  EXPECT_TRUE(bank->presets[1].regions.empty());
  ASSERT_EQ(bank->presets[2].regions.size(), 1u);
  const SoundFontRegion& wild = bank->presets[2].regions[0];
  EXPECT_EQ(wild.loopStart, 0);
  EXPECT_EQ(wild.loopEnd, static_cast<std::int64_t>(bank->sampleCount));
  EXPECT_EQ(wild.pitchKeyCenter, 127);
  ASSERT_EQ(bank->presets[3].regions.size(), 1u);
  const SoundFontRegion& backwards = bank->presets[3].regions[0];
  EXPECT_LE(backwards.loopStart, backwards.loopEnd);
  EXPECT_TRUE(bank->presets[4].regions.empty());  // its start lies beyond its end: nothing to play

  // Playing every key of every preset reads only inside the samples (the sanitizer build checks).
  SoundFontSynth synth(std::move(bank));
  synth.setOutput(48000, 0.0f);
  ASSERT_TRUE(synth.setVoiceCount(128));
  std::vector<float> out(2 * 64);
  for (int p = 0; p < synth.presetCount(); ++p) {
    synth.setPresetIndex(0, p);
    for (int key = 0; key < 128; key += 3) synth.channelNoteOn(0, key, 1.0f);
    for (int block = 0; block < 200; ++block) synth.render(out.data(), 64);
  }
}
