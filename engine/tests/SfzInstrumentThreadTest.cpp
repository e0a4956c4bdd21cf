// The control thread reads an SFZ instrument's figures while the audio thread plays
// it: every figure is a whole value, and nothing the reader does disturbs the player.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/instruments/SfizzInstrumentProcessor.h"
#include "SfzFixture.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;

TEST(SfzInstrumentThreads, FiguresAreReadWhileBlocksRender) {
  VELMOR::TEST::TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("a.wav"), VELMOR::TEST::SineWav{440.0, 0.1});
  VELMOR::TEST::writeTextFile(dir.file("i.sfz"),
                              "<global> sw_lokey=24 sw_hikey=25 sw_default=24 ampeg_release=0.005\n"
                              "<region> sw_last=24 sample=a.wav\n<region> sw_last=25 sample=a.wav tune=50\n");
  VELMOR::TEST::writeTextFile(dir.file("i.artmap"), "normal = 24\npalm_mute = 25\n");
  SfizzInstrumentProcessor p;
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(dir.file("i.sfz")));

  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> l(64), r(64);
    float* out[2] = {l.data(), r.data()};
    MidiScheduleEvent events[2];
    std::int64_t start = 0;
    for (int b = 0; b < 4000; ++b, start += 64) {
      events[0] = MidiScheduleEvent{};
      events[0].samplePosition = start + 10;
      events[0].status = b % 2 == 0 ? 0x90 : 0x80;
      events[0].data1 = 60;
      events[0].data2 = 100;
      events[0].articulation = static_cast<std::uint8_t>((b / 2) % 2);
      events[1] = events[0];
      events[1].status = 0xE0;
      p.processEvents(MidiEventView{events, 2, start});
      p.process(AudioBufferView(out, 2, 64));
      if (b % 500 == 499) p.reset();
    }
    done.store(true);
  });
  std::uint64_t lastNoteOns = 0;
  while (!done.load()) {
    const std::uint64_t noteOns = p.noteOnsFed();
    EXPECT_GE(noteOns, lastNoteOns);
    lastNoteOns = noteOns;
    EXPECT_LE(p.activeVoiceCount(), 256);
    EXPECT_LE(p.currentArticulation(), 1);
    EXPECT_LE(p.outputPeakCh0(), 2.0f);
    (void)p.outputPeakCh1();
    (void)p.ccEventsFed();
    (void)p.pitchBendEventsFed();
    (void)p.articulationSwitchesFed();
    EXPECT_EQ(p.mappedArticulationCount(), 2u);
  }
  audio.join();
  EXPECT_EQ(p.noteOnsFed(), 2000u);
  EXPECT_EQ(p.pitchBendEventsFed(), 4000u);
  EXPECT_EQ(p.articulationSwitchesFed(), 1999u);
}
