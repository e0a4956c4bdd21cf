// One decoded copy of a SoundFont bank for every processor that plays the same file:
// shared while in use, decoded once when many threads ask at the same time, freed with
// its last user, and decoded anew when the file on disk changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "audio/instruments/SoundFontInstrumentProcessor.h"
#include "audio/instruments/soundfont/SoundFontBankCache.h"
#include "SoundFontTestBank.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

void writeSineBank(const std::string& path, double frequency) {
  TestBank b;
  const int sine = b.addSine(frequency, 44100, 69, 44100);
  b.instruments.push_back({"sine", {{amount(54, 1), sampleId(sine)}}});
  b.presets.push_back({"Sine", 0, 0, {{instrument(0)}}});
  const std::vector<std::uint8_t> bytes = b.bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<SoundFontInstrumentProcessor> loaded(const std::string& spec) {
  auto p = std::make_unique<SoundFontInstrumentProcessor>();
  EXPECT_TRUE(p->prepare(48000.0, 256, 2, 2));
  EXPECT_TRUE(p->load(spec)) << spec << ": " << p->loadError();
  return p;
}

const SoundFontBank* bankOf(const SoundFontInstrumentProcessor& p) {
  return p.synth() != nullptr ? p.synth()->sharedBank().get() : nullptr;
}

}  // namespace

TEST(SoundFontBankSharing, ProcessorsOfOneFileShareOneCopyFreedWithTheLast) {
  TempDir dir;
  writeSineBank(dir.file("sine.sf2"), 440.0);
  const std::size_t inUseBefore = SoundFontBankCache::shared().banksInUse();
  const std::uint64_t loadsBefore = SoundFontBankCache::shared().loadsDone();

  std::vector<std::unique_ptr<SoundFontInstrumentProcessor>> processors;
  for (int i = 0; i < 64; ++i) processors.push_back(loaded(dir.file("sine.sf2") + "#" + std::to_string(i % 2)));
  const SoundFontBank* first = bankOf(*processors.front());
  ASSERT_NE(first, nullptr);
  for (const auto& p : processors) EXPECT_EQ(bankOf(*p), first);
  // The processors hold the bank; the cache only knows of it.
  EXPECT_EQ(processors.front()->synth()->sharedBank().use_count(), 64);
  EXPECT_EQ(SoundFontBankCache::shared().loadsDone(), loadsBefore + 1);
  EXPECT_EQ(SoundFontBankCache::shared().banksInUse(), inUseBefore + 1);

  // Each plays on its own voices and channel state: a note on one sounds on that one only.
  MidiScheduleEvent on;
  on.status = 0x90;
  on.data1 = 69;
  on.data2 = 100;
  processors[3]->processEvents(MidiEventView{&on, 1});
  std::vector<float> left(64), right(64);
  float* out[] = {left.data(), right.data()};
  processors[3]->process(AudioBufferView(out, 2, 64));
  processors[4]->process(AudioBufferView(out, 2, 64));
  EXPECT_EQ(processors[3]->activeVoiceCount(), 1);
  EXPECT_EQ(processors[4]->activeVoiceCount(), 0);

  const std::weak_ptr<const SoundFontBank> watch = processors.front()->synth()->sharedBank();
  processors.resize(1);
  EXPECT_FALSE(watch.expired());
  processors.clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(SoundFontBankCache::shared().banksInUse(), inUseBefore);

  // Once freed, the next load decodes the file again.
  const auto again = loaded(dir.file("sine.sf2"));
  EXPECT_EQ(SoundFontBankCache::shared().loadsDone(), loadsBefore + 2);
}

TEST(SoundFontBankSharing, AChangedFileIsANewBankAndTheOldOnePlaysOn) {
  TempDir dir;
  const std::string path = dir.file("sine.sf2");
  writeSineBank(path, 440.0);
  const auto before = loaded(path);
  const float oldSample = bankOf(*before)->samples[100];

  // Rewritten in place with other samples and an older time stamp: size or time differ.
  writeSineBank(path, 660.0);
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  const auto after = loaded(path);
  EXPECT_NE(bankOf(*after), bankOf(*before));
  EXPECT_NE(bankOf(*after)->samples[100], oldSample);
  EXPECT_EQ(bankOf(*before)->samples[100], oldSample);

  // A copy of the same bytes is another file: another bank.
  writeSineBank(dir.file("copy.sf2"), 440.0);
  const auto copy = loaded(dir.file("copy.sf2"));
  EXPECT_NE(bankOf(*copy), bankOf(*before));
}

TEST(SoundFontBankSharing, TheEmbeddedBankIsSharedToo) {
  TempDir dir;
  const auto a = loaded(dir.file("gm/sonivox.sf2#0"));
  const auto b = loaded(dir.file("other/SONIVOX.sf2#drums"));
  ASSERT_TRUE(a->embedded());
  ASSERT_TRUE(b->embedded());
  EXPECT_EQ(bankOf(*a), bankOf(*b));
  EXPECT_EQ(a->synth()->sharedBank().use_count(), 2);
}

TEST(SoundFontBankSharing, ThreadsLoadingOneFileAtOnceDecodeItOnce) {
  TempDir dir;
  writeSineBank(dir.file("sine.sf2"), 440.0);
  writeSineBank(dir.file("other.sf2"), 550.0);
  const std::uint64_t loadsBefore = SoundFontBankCache::shared().loadsDone();
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<SoundFontInstrumentProcessor>> processors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto p = std::make_unique<SoundFontInstrumentProcessor>();
      if (p->prepare(48000.0, 256, 2, 2) && p->load(dir.file(t % 2 == 0 ? "sine.sf2" : "other.sf2"))) {
        processors[static_cast<std::size_t>(t)] = std::move(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& p : processors) ASSERT_NE(p, nullptr);
  EXPECT_EQ(SoundFontBankCache::shared().loadsDone(), loadsBefore + 2);
  for (int t = 2; t < kThreads; ++t)
    EXPECT_EQ(bankOf(*processors[static_cast<std::size_t>(t)]), bankOf(*processors[t % 2]));
  EXPECT_NE(bankOf(*processors[0]), bankOf(*processors[1]));
}
