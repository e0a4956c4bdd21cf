// ProcessingClient rendered offline, block by block, as the device thread would call it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PlaybackFixture.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::ConstantProcessor;
using VELMOR::TEST::OfflineEngine;

namespace {

struct Click {
  std::size_t start;
  int positiveRun;  // samples before the square wave first goes negative: 11 at 2200 Hz, 18 at 1400 Hz
};

std::vector<Click> clicks(const std::vector<float>& out) {
  std::vector<Click> found;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != 0.0f && (i == 0 || out[i - 1] == 0.0f)) {
      int run = 0;
      while (i + run < out.size() && out[i + run] > 0.0f) ++run;
      found.push_back({i, run});
    }
  }
  return found;
}

}  // namespace

TEST(OfflineRender, OneBarCountInAt120BpmClicksAccentThenBeats) {
  OfflineEngine e;
  MetronomeConfig config;
  config.enabled = true;
  config.countInBars = 1;
  e.metronome.configure(config);
  TempoMap map;
  const std::uint32_t preRoll = e.metronome.countInSamples(map, 0);
  ASSERT_EQ(preRoll, 96000u);
  e.transport.pushCommand(TransportCommand::play(preRoll));
  // 512-frame blocks: the count-in ends in the middle of a block, and the first
  // beat of playback is still clicked at its exact frame.
  const std::vector<float> out = e.render(400, 512);  // 204,800 samples

  const auto found = clicks(out);
  ASSERT_GE(found.size(), 8u);
  const std::size_t expectedStart[] = {0, 24000, 48000, 72000, 96000, 120000, 144000, 168000};
  const int expectedRun[] = {11, 18, 18, 18, 11, 18, 18, 18};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(found[i].start, expectedStart[i]) << i;
    EXPECT_EQ(found[i].positiveRun, expectedRun[i]) << i;
  }
  // One channel-free mix: a click of gain 1.0 starts at 0.4 and leaves at 0.4 x calibration 2.0.
  EXPECT_FLOAT_EQ(out[0], 0.8f);
  EXPECT_EQ(e.transport.readState().samplePosition, 400 * 512 - 96000);
}

TEST(OfflineRender, CountInLengthSaturatesAtTheCap) {
  Metronome m;
  MetronomeConfig config;
  config.enabled = true;
  config.countInBars = 4294967295u;
  m.configure(config);
  const MetronomeGridSegment grid[] = {{0, 960, 4294967295u}};
  ASSERT_EQ(m.setGrid(grid, 1), Metronome::GridChange::Stored);
  TempoMap slow;
  slow.reset(48000, 960, 1000);  // one beat is 2,880,000 samples
  EXPECT_EQ(m.countInSamples(slow, 0), 5760000u);
  config.countInBars = 2;
  m.configure(config);
  const MetronomeGridSegment common[] = {{0, 960, 4}};
  m.setGrid(common, 1);
  EXPECT_EQ(m.countInSamples(TempoMap{}, 0), 192000u);
  config.enabled = false;
  m.configure(config);
  EXPECT_EQ(m.countInSamples(TempoMap{}, 0), 0u);
}

TEST(OfflineRender, LoopWrapsWithTheOvershootCarriedAndClicksAtTheLoopStart) {
  OfflineEngine e;
  MetronomeConfig config;
  config.enabled = true;
  e.metronome.configure(config);
  e.transport.pushCommand(TransportCommand::setLoopRange(48000, 96000, true));
  e.transport.pushCommand(TransportCommand::seek(95800));
  e.transport.pushCommand(TransportCommand::play(0));
  const std::vector<float> out = e.render(61, 512);
  const auto found = clicks(out);
  ASSERT_GE(found.size(), 2u);
  // The beat at the loop end (96000) sounds; the wrap lands at 48312, 312 samples
  // past the beat at 48000, so the next click is the beat at 72000.
  EXPECT_EQ(found[0].start, 200u);
  EXPECT_EQ(found[1].start, 512u + (72000u - 48312u));
}

TEST(OfflineRender, PanLawAndRampsEndExactlyOnTime) {
  OfflineEngine e;
  e.client.outputLimiter.store(false);  // the exact gains, over full scale too
  const std::uint32_t id = e.addTabTrack(new ConstantProcessor(1.0f));
  std::vector<float> right;
  std::vector<float> left = e.render(2, 512, &right);
  // A new channel ramps from 1.0 to the centre gains over 720 samples.
  EXPECT_LT(left[718], left[0]);
  EXPECT_FLOAT_EQ(left[719] / 2.0f, std::cos(0.78539816f));
  EXPECT_FLOAT_EQ(right[1000] / 2.0f, std::sin(0.78539816f));

  Channel* ch = e.channel(id);
  ASSERT_NE(ch, nullptr);
  ch->gain.store(0.0f);
  right.clear();
  left = e.render(2, 512, &right);
  EXPECT_GT(left[718], 0.0f);
  EXPECT_EQ(left[719], 0.0f);
  EXPECT_EQ(right[719], 0.0f);
  EXPECT_NEAR(left[359] / 2.0f, 0.70710677f * 0.5f, 1e-3f);  // linear fall

  ch->gain.store(1.0f);
  ch->pan.store(-1.0f);
  right.clear();
  left = e.render(2, 512, &right);
  EXPECT_FLOAT_EQ(left[719], 2.0f);
  EXPECT_EQ(right[719], 0.0f);
  EXPECT_EQ(right[1023], 0.0f);
}

TEST(OfflineRender, HeadroomCountsEveryMixedChannel) {
  OfflineEngine e;
  e.client.outputLimiter.store(false);  // the exact gains, over full scale too
  const std::uint32_t live = e.addLiveInput();
  const std::uint32_t tab = e.addTabTrack(new ConstantProcessor(1.0f));
  e.block(64);
  e.channel(tab)->pan.store(-1.0f);
  e.render(20, 64);
  EXPECT_NEAR(e.left.back(), 1.4948f, 1e-4f);
  MixStatistics s = e.client.mixStatistics();
  EXPECT_EQ(s.mixedChannelCount, 2);
  EXPECT_EQ(s.audibleChannelCount, 1);
  EXPECT_NEAR(s.appliedHeadroomGain, 0.7474f, 1e-4f);

  // A muted channel still counts: three channels give 0.6304.
  const std::uint32_t muted = e.addTabTrack(new ConstantProcessor(0.5f));
  e.block(64);
  e.channel(muted)->muted.store(true);
  e.render(20, 64);
  s = e.client.mixStatistics();
  EXPECT_EQ(s.mixedChannelCount, 3);
  EXPECT_EQ(s.audibleChannelCount, 1);
  EXPECT_NEAR(s.appliedHeadroomGain, 0.6304f, 1e-4f);
  std::uint32_t words[44] = {};
  ASSERT_EQ(e.client.copyChannelLevels(words, 44), 3u);
  EXPECT_EQ(words[0], live << 16);
  EXPECT_EQ(words[1], (tab << 16) | 1000u);
  EXPECT_EQ(words[2] >> 16, muted);
  EXPECT_GT(words[2] & 0xFFFFu, 0u);  // metered before muting

  // One channel alone: no headroom, the output is 2.0 x master gain x the channel.
  e.remove(live);
  e.remove(muted);
  e.client.setMasterGain(0.5f);
  e.render(20, 64);
  s = e.client.mixStatistics();
  EXPECT_EQ(s.mixedChannelCount, 1);
  EXPECT_FLOAT_EQ(s.appliedHeadroomGain, 1.0f);
  EXPECT_FLOAT_EQ(e.left.back(), 1.0f);
  e.drainRetired();
}

TEST(OfflineRender, LevelWordsPackAndStopAtFortyFour) {
  struct Case {
    float sample;
    std::uint32_t level;
  };
  const Case cases[] = {{1.7f, 1000}, {0.00049f, 0}};
  for (const auto& c : cases) {
    OfflineEngine e;
    const std::uint32_t id = e.addTabTrack(new ConstantProcessor(c.sample / 0.70710677f));
    e.render(30, 64);
    std::uint32_t word = 0;
    ASSERT_EQ(e.client.copyChannelLevels(&word, 1), 1u);
    EXPECT_EQ(word, (id << 16) | c.level) << c.sample;
  }
  OfflineEngine e;
  for (int i = 0; i < 45; ++i) e.addTabTrack();
  e.block(64);
  std::uint32_t words[64] = {};
  EXPECT_EQ(e.client.copyChannelLevels(words, 64), 44u);
  EXPECT_EQ(words[43] >> 16, 44u);
  EXPECT_EQ(e.client.copyChannelLevels(words, 10), 10u);
}

TEST(OfflineRender, NonFiniteProcessorOutputIsSilenced) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    OfflineEngine e;
    const std::uint32_t id = e.addTabTrack(new ConstantProcessor(bad));
    e.render(4, 64);
    const MixStatistics s = e.client.mixStatistics();
    EXPECT_EQ(s.preHeadroomPeakMax, 0.0f);
    EXPECT_EQ(s.postMasterSumSquares, 0.0);
    EXPECT_EQ(e.channel(id)->outputLevel.load(), 0.0f);
    for (float v : e.left) EXPECT_EQ(v, 0.0f);
  }
}

TEST(OfflineRender, BlocksLongerThanTheRenderBufferAreRenderedInFull) {
  OfflineEngine e;
  e.client.outputLimiter.store(false);  // the exact gains, over full scale too
  const std::uint32_t id = e.addTabTrack(new ConstantProcessor(1.0f));
  e.block(64);
  e.channel(id)->pan.store(-1.0f);
  e.render(20, 64);
  e.transport.pushCommand(TransportCommand::play(0));
  e.block(10000);
  for (std::size_t i = 0; i < e.left.size(); ++i) ASSERT_FLOAT_EQ(e.left[i], 2.0f) << i;
  EXPECT_EQ(e.transport.readState().samplePosition, 10000);
}

TEST(OfflineRender, StopReleasesHeldNotesAndTempoReachesEveryProcessor) {
  struct OneNote : BlockEventSourceIface {
    bool pending = true;
    std::uint32_t channelId = 0;
    void collectBlockEvents(const TransportBlock& block, const TempoMapSnapshot&, BlockEvents& out) override {
      if (!pending || block.playbackState != kPlaying) return;
      pending = false;
      MidiScheduleEvent& ev = out.events[out.count++];
      ev = MidiScheduleEvent{};
      ev.channelId = channelId;
      ev.status = 0x91;
      ev.channel = 1;
      ev.data1 = 64;
      ev.data2 = 100;
      ev.samplePosition = block.blockStart;
    }
  } source;
  OfflineEngine e;
  e.client.setBlockEventSource(&source);
  auto* tabProcessor = new ConstantProcessor(0.0f);
  auto* liveProcessor = new ConstantProcessor(0.0f);
  source.channelId = e.addTabTrack(tabProcessor);
  e.addLiveInput(liveProcessor);
  e.block(64);
  EXPECT_EQ(tabProcessor->tempoCalls, 1);
  EXPECT_DOUBLE_EQ(liveProcessor->tempo, 120.0);
  e.transport.pushCommand(TransportCommand::play(0));
  e.block(64);
  EXPECT_EQ(tabProcessor->eventCount, 1u);
  e.transport.pushCommand(TransportCommand::stop());
  e.block(64);
  // The held note's note-off, then all sound off (control change 120) on the MIDI channel it used.
  ASSERT_EQ(tabProcessor->events.size(), 3u);
  EXPECT_EQ(tabProcessor->events[1].status, 0x80);
  EXPECT_EQ(tabProcessor->events[1].channel, 1);
  EXPECT_EQ(tabProcessor->events[1].data1, 64);
  EXPECT_EQ(tabProcessor->events[2].status, 0xB0);
  EXPECT_EQ(tabProcessor->events[2].channel, 1);
  EXPECT_EQ(tabProcessor->events[2].data1, 120);
  EXPECT_EQ(liveProcessor->eventCount, 0u);
  e.block(64);
  EXPECT_EQ(tabProcessor->eventCount, 3u);
  // A second stop at rest cuts nothing more.
  e.transport.pushCommand(TransportCommand::stop());
  e.block(64);
  EXPECT_EQ(tabProcessor->eventCount, 3u);
  e.transport.pushCommand(TransportCommand::setTempo(90000));
  e.block(64);
  e.block(64);
  EXPECT_EQ(tabProcessor->tempoCalls, 2);
  EXPECT_DOUBLE_EQ(tabProcessor->tempo, 90.0);
}

TEST(OfflineRender, RemovalsBeyondTheRetiredRingAreHeldBackNotLost) {
  OfflineEngine e;
  std::atomic<int> destroyed{0};
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(e.addTabTrack(new ConstantProcessor(0.1f, &destroyed)));
  e.block(64);
  ASSERT_EQ(e.client.channelCount(), 40u);
  for (auto id : ids) e.remove(id);
  e.block(64);
  EXPECT_EQ(e.client.channelCount(), 0u);
  for (int i = 0; i < 5; ++i) {
    e.drainRetired();
    e.block(64);
  }
  e.drainRetired();
  EXPECT_EQ(destroyed.load(), 40);
}
