// An SFZ instrument on a tab-track channel of the offline engine: a scheduled
// C-major scale with alternating articulations comes out of the mix at the right
// pitches, at the right frames and with the keyswitched sample.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/instruments/SfizzInstrumentProcessor.h"
#include "PlaybackFixture.h"
#include "SfzFixture.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::OfflineEngine;

namespace {

constexpr std::int64_t kNoteSpacing = 12007;  // never a multiple of the block size
constexpr std::int64_t kNoteLength = 9600;
constexpr std::int64_t kFirstNote = 1000;
constexpr int kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};

// Schedules the scale: note n starts at kFirstNote + n * kNoteSpacing, odd notes palm-muted.
struct Scale : BlockEventSourceIface {
  std::uint32_t channelId = 0;
  void collectBlockEvents(const TransportBlock& block, const TempoMapSnapshot&, BlockEvents& out) override {
    if (block.playbackState != kPlaying) return;
    for (int n = 0; n < 8; ++n) {
      const std::int64_t on = kFirstNote + n * kNoteSpacing;
      emit(block, out, on, 0x90, kScale[n], 100, static_cast<std::uint8_t>(n % 2));
      emit(block, out, on + kNoteLength, 0x80, kScale[n], 0, 0);
    }
  }
  void emit(const TransportBlock& block, BlockEvents& out, std::int64_t at, std::uint8_t status, int key,
            std::uint8_t velocity, std::uint8_t articulation) const {
    if (at < block.blockStart || at >= block.blockStart + block.frames) return;
    MidiScheduleEvent& e = out.events[out.count++];
    e = MidiScheduleEvent{};
    e.channelId = channelId;
    e.samplePosition = at;
    e.status = status;
    e.data1 = static_cast<std::uint8_t>(key);
    e.data2 = velocity;
    e.articulation = articulation;
  }
};

TEST(SfzOfflineRender, AScheduledScaleComesOutAtItsPitchesFramesAndArticulations) {
  VELMOR::TEST::TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("open.wav"), VELMOR::TEST::SineWav{440.0, 0.5, 48000, 1, 0.5});
  VELMOR::TEST::writeSineWav(dir.file("muted.wav"), VELMOR::TEST::SineWav{440.0, 0.5, 48000, 1, 0.2});
  VELMOR::TEST::writeTextFile(dir.file("guitar.sfz"),
                              "<global> sw_lokey=20 sw_hikey=23 sw_default=20 pitch_keycenter=69 ampeg_release=0.01\n"
                              "<region> sw_last=20 sample=open.wav\n"
                              "<region> sw_last=21 sample=muted.wav\n");
  VELMOR::TEST::writeTextFile(dir.file("guitar.artmap"), "normal = 20\npalm_mute = 21\n");
  auto* instrument = new SfizzInstrumentProcessor;
  ASSERT_TRUE(instrument->prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(instrument->load(dir.file("guitar.sfz")));

  Scale scale;
  OfflineEngine e;
  e.client.setBlockEventSource(&scale);
  scale.channelId = e.addTabTrack(instrument);
  e.block(64);
  e.transport.pushCommand(TransportCommand::play(0));
  const std::vector<float> out = e.render(static_cast<int>((kFirstNote + 8 * kNoteSpacing) / 64) + 1, 64);
  ASSERT_GT(out.size(), static_cast<std::size_t>(kFirstNote + 8 * kNoteSpacing));

  double openLevel = 0.0;
  for (int n = 0; n < 8; ++n) {
    const auto on = static_cast<std::size_t>(kFirstNote + n * kNoteSpacing);
    // The sines start at phase 0: the note's first non-zero frame is the one after its start.
    const std::vector<float> note(out.begin() + static_cast<std::ptrdiff_t>(on) - 500,
                                  out.begin() + static_cast<std::ptrdiff_t>(on + kNoteLength));
    EXPECT_EQ(VELMOR::TEST::firstSoundAt(note), 501u) << "note " << n;
    const double expected = 440.0 * std::exp2((kScale[n] - 69) / 12.0);
    const double hz = VELMOR::TEST::measureFrequency(note, 1000, note.size(), 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, 5.0) << "note " << n << " at " << hz << " Hz";
    const double level = VELMOR::TEST::rmsOf(note, 1000, note.size());
    if (n == 0) openLevel = level;
    EXPECT_NEAR(level / openLevel, n % 2 == 1 ? 0.4 : 1.0, 0.02) << "note " << n;
  }
  EXPECT_EQ(instrument->articulationSwitchesFed(), 7u);
  EXPECT_EQ(instrument->noteOnsFed(), 8u);
}

}  // namespace
