// The synthesizer's voices judged by their signal: pitch, envelopes, releases,
// the pedal, exclusive classes, voice stealing and the registered parameters.
#include <gtest/gtest.h>

#include <memory>

#include "audio/instruments/soundfont/SoundFontSynth.h"
#include "SignalMeasure.h"
#include "SoundFontTestBank.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 64;

// Timecents for a time in seconds.
int tc(double seconds) { return static_cast<int>(std::lround(1200.0 * std::log2(seconds))); }

enum Preset { kTone = 0, kKit = 1, kHeld = 2, kOneShot = 3, kShaped = 4 };

TestBank voiceBank() {
  TestBank b;
  const int sine = b.addSine(440.0, 44100, 69, 44100);  // one second, looped
  const int shortSine = b.addSine(441.0, 44100, 69, 4410);
  b.instruments.push_back({"tone", {{amount(54, 1), amount(38, tc(0.1)), sampleId(sine)}}});
  b.instruments.push_back({"kit",
                           {{keyRange(42, 42), amount(57, 1), amount(54, 1), amount(38, tc(2.0)), sampleId(sine)},
                            {keyRange(46, 46), amount(57, 1), amount(54, 1), amount(38, tc(2.0)), sampleId(sine)},
                            {keyRange(50, 50), amount(57, 2), amount(17, -500), amount(54, 1), sampleId(sine)},
                            {keyRange(50, 50), amount(57, 2), amount(17, 500), amount(54, 1), sampleId(sine)}}});
  b.instruments.push_back({"held", {{amount(54, 3), amount(38, tc(2.0)), sampleId(shortSine)}}});
  b.instruments.push_back({"one shot", {{amount(38, tc(2.0)), sampleId(shortSine)}}});
  // Attack 0.1 s, decay 0.2 s to a sustain 20 dB down.
  b.instruments.push_back(
      {"shaped", {{amount(54, 1), amount(34, tc(0.1)), amount(36, tc(0.2)), amount(37, 200), sampleId(sine)}}});
  for (int i = 0; i < 5; ++i)
    b.presets.push_back({"p" + std::to_string(i), static_cast<std::uint16_t>(i), 0, {{instrument(i)}}});
  return b;
}

std::unique_ptr<SoundFontSynth> makeSynth(int voices = 128) {
  const std::vector<std::uint8_t> bytes = voiceBank().bytes();
  MemoryBankStream stream(bytes.data(), bytes.size());
  std::string error;
  auto synth = SoundFontSynth::loadBank(stream, error);
  EXPECT_TRUE(synth) << error;
  synth->setOutput(kRate, 0.0f);
  synth->setVoiceCount(voices);
  return synth;
}

// Renders whole 64-frame blocks; `right` receives the right block when given.
std::vector<float> render(SoundFontSynth& synth, double seconds, std::vector<float>* right = nullptr) {
  const int blocks = static_cast<int>(std::ceil(seconds * kRate / kBlock));
  std::vector<float> left;
  std::vector<float> buffer(2 * kBlock);
  for (int b = 0; b < blocks; ++b) {
    synth.render(buffer.data(), kBlock);
    left.insert(left.end(), buffer.begin(), buffer.begin() + kBlock);
    if (right != nullptr) right->insert(right->end(), buffer.begin() + kBlock, buffer.end());
  }
  return left;
}

double pitchOf(const std::vector<float>& x) { return zeroCrossingFrequency(x, x.size() / 4, x.size(), kRate); }

int voicesBeforeRelease(const SoundFontSynth& synth) {
  int n = 0;
  for (int i = 0; i < synth.voiceCount(); ++i) {
    const SoundFontVoice& v = synth.voice(i);
    n += !v.isFree() && v.ampEnv.beforeRelease() ? 1 : 0;
  }
  return n;
}

}  // namespace

TEST(SoundFontSynth, ANoteSoundsAtThePitchOfItsKey) {
  for (int key : {45, 60, 69, 76, 93}) {
    auto synth = makeSynth();
    synth->setPresetIndex(0, kTone);
    synth->channelNoteOn(0, key, 1.0f);
    const std::vector<float> out = render(*synth, 0.5);
    EXPECT_NEAR(centsBetween(pitchOf(out), keyFrequency(key)), 0.0, 1.0) << "key " << key;
    EXPECT_GT(peakIn(out, 0, out.size()), 0.3f) << "key " << key;
  }
}

TEST(SoundFontSynth, EnvelopeRisesDecaysToSustainAndReleaseEndsTheVoice) {
  auto synth = makeSynth();
  synth->setPresetIndex(0, kShaped);
  synth->channelNoteOn(0, 69, 1.0f);
  const std::vector<float> held = render(*synth, 1.0);
  const auto ms = [](int m) { return static_cast<std::size_t>(m) * kRate / 1000; };
  const float top = peakIn(held, ms(95), ms(105));
  EXPECT_NEAR(peakIn(held, ms(45), ms(55)) / top, 0.5f, 0.05f);    // linear attack, half way
  EXPECT_NEAR(peakIn(held, ms(700), ms(800)) / top, 0.1f, 0.01f);  // sustain 20 dB down
  EXPECT_EQ(synth->activeVoiceCount(), 1);

  synth->setPresetIndex(0, kTone);
  synth->channelNoteOn(0, 60, 1.0f);
  render(*synth, 0.1);
  synth->channelNoteOff(0, 60);
  synth->channelNoteOff(0, 69);
  const std::vector<float> released = render(*synth, 0.3);
  EXPECT_EQ(synth->activeVoiceCount(), 0);
  EXPECT_EQ(peakIn(released, released.size() - kBlock, released.size()), 0.0f);
}

TEST(SoundFontSynth, RepeatedNoteOnsOfAKeyEndOneNoteOffAtATime) {
  auto synth = makeSynth();
  synth->setPresetIndex(0, kTone);
  synth->channelNoteOn(0, 64, 1.0f);
  synth->channelNoteOn(0, 64, 0.5f);
  render(*synth, 0.05);
  synth->channelNoteOff(0, 64);
  EXPECT_EQ(voicesBeforeRelease(*synth), 1);
  // The second, quieter note is the one left: velocity 63 through the concave curve.
  EXPECT_FLOAT_EQ(synth->voice(1).noteGainDb, static_cast<float>(40.0 * std::log10(63.0 / 127.0)));
  EXPECT_TRUE(synth->voice(1).ampEnv.beforeRelease());
  synth->channelNoteOff(0, 64);
  EXPECT_EQ(voicesBeforeRelease(*synth), 0);
}

TEST(SoundFontSynth, SustainPedalAndAllNotesOffAndAllSoundOff) {
  struct Case {
    const char* what;
    int controller;
    int value;
    int voicesBeforeReleaseAfter;
    int playingAfter20ms;
  };
  const Case cases[] = {
      {"pedal up releases the sustained note", 64, 63, 0, 1},  // 0.1 s release still sounds
      {"all notes off releases sustained notes too", 123, 0, 0, 1},
      {"all sound off fades out within 10 ms", 120, 0, 0, 0},
      {"a second pedal-down changes nothing", 64, 127, 1, 1},
  };
  for (const Case& c : cases) {
    auto synth = makeSynth();
    synth->setPresetIndex(0, kTone);
    synth->channelControl(0, 64, 64);
    synth->channelNoteOn(0, 60, 1.0f);
    render(*synth, 0.05);
    synth->channelNoteOff(0, 60);
    EXPECT_EQ(voicesBeforeRelease(*synth), 1) << c.what;
    EXPECT_TRUE(synth->voice(0).sustained) << c.what;
    synth->channelControl(0, c.controller, c.value);
    EXPECT_EQ(voicesBeforeRelease(*synth), c.voicesBeforeReleaseAfter) << c.what;
    render(*synth, 0.02);
    EXPECT_EQ(synth->activeVoiceCount(), c.playingAfter20ms) << c.what;
  }
}

TEST(SoundFontSynth, ExclusiveClassCutsTheOtherMemberButNotANotesOwnPair) {
  auto synth = makeSynth();
  synth->setPresetIndex(0, kKit);
  synth->channelNoteOn(0, 42, 1.0f);  // closed hat
  render(*synth, 0.05);
  synth->channelNoteOn(0, 46, 1.0f);  // open hat, same class
  render(*synth, 0.02);
  EXPECT_EQ(synth->activeVoiceCount(), 1);  // the closed hat's 2 s release was cut to 10 ms
  EXPECT_EQ(synth->voice(1).playingKey, 46);

  // Key 50 starts a left and a right region of one class: both keep sounding.
  synth->channelNoteOn(0, 50, 1.0f);
  std::vector<float> right;
  const std::vector<float> left = render(*synth, 0.1, &right);
  EXPECT_EQ(voicesBeforeRelease(*synth), 3);  // the open hat and both halves of the pair
  EXPECT_GT(peakIn(left, left.size() / 2, left.size()), 0.3f);
  EXPECT_GT(peakIn(right, right.size() / 2, right.size()), 0.3f);
}

TEST(SoundFontSynth, AtTheVoiceLimitTheVoiceFurthestIntoItsReleaseIsTaken) {
  auto synth = makeSynth(4);
  synth->setPresetIndex(0, kTone);
  for (int key : {60, 62, 64, 65}) synth->channelNoteOn(0, key, 1.0f);
  render(*synth, 0.01);
  synth->channelNoteOn(0, 67, 1.0f);  // all four sound, none releases: dropped
  for (int i = 0; i < 4; ++i) EXPECT_NE(synth->voice(i).playingKey, 67);
  synth->channelNoteOff(0, 62);
  render(*synth, 0.03);
  synth->channelNoteOff(0, 64);
  render(*synth, 0.01);
  synth->channelNoteOn(0, 67, 1.0f);
  EXPECT_EQ(synth->voice(1).playingKey, 67);  // 62 had released longest
  EXPECT_TRUE(synth->voice(1).ampEnv.beforeRelease());
  EXPECT_EQ(synth->voice(2).playingKey, 64);
  EXPECT_EQ(synth->activeVoiceCount(), 4);
}

TEST(SoundFontSynth, RegisteredBendRangeShiftsThePitchExactly) {
  struct Case {
    int wheel;
    double semitones;
  };
  const Case cases[] = {{16383, 12.0}, {0, -12.0}, {8192, 0.0}};
  for (const Case& c : cases) {
    auto synth = makeSynth();
    synth->setPresetIndex(0, kTone);
    for (auto [cc, value] : {std::pair{101, 0}, {100, 0}, {6, 12}, {38, 0}}) synth->channelControl(0, cc, value);
    EXPECT_FLOAT_EQ(synth->channel(0)->pitchRange, 12.0f);
    synth->channelNoteOn(0, 69, 1.0f);
    render(*synth, 0.05);
    synth->setPitchWheel(0, c.wheel);  // sounding voices follow the wheel
    const std::vector<float> out = render(*synth, 0.5);
    EXPECT_NEAR(centsBetween(pitchOf(out), 440.0 * std::exp2(c.semitones / 12.0)), 0.0, 1.0) << c.wheel;
  }
}

TEST(SoundFontSynth, ResetControllersKeepsTheWheelAndTheHeldPedal) {
  auto synth = makeSynth();
  synth->setPresetIndex(0, kTone);
  synth->channelControl(0, 7, 40);
  synth->channelControl(0, 10, 0);
  for (auto [cc, value] : {std::pair{101, 0}, {100, 0}, {6, 7}, {100, 1}, {6, 80}}) synth->channelControl(0, cc, value);
  synth->channelControl(0, 64, 127);
  synth->setPitchWheel(0, 12000);
  synth->channelControl(0, 121, 0);
  const SoundFontChannel& c = *synth->channel(0);
  EXPECT_FLOAT_EQ(c.gainDb, 0.0f);
  EXPECT_FLOAT_EQ(c.panOffset, 0.0f);
  EXPECT_FLOAT_EQ(c.pitchRange, 2.0f);
  EXPECT_FLOAT_EQ(c.tuning, 0.0f);
  EXPECT_EQ(c.rpn, 0xFFFF);
  EXPECT_EQ(c.pitchWheel, 12000);
  EXPECT_TRUE(c.sustainDown);
}

TEST(SoundFontSynth, LoopWhileHeldPlaysToTheSampleEndAfterRelease) {
  auto synth = makeSynth();
  synth->setPresetIndex(0, kHeld);
  synth->channelNoteOn(0, 69, 1.0f);
  render(*synth, 0.5);  // five times the 0.1 s sample: it loops while held
  EXPECT_EQ(synth->activeVoiceCount(), 1);
  synth->channelNoteOff(0, 69);
  render(*synth, 0.2);  // its 2 s release outlasts the rest of the sample
  EXPECT_EQ(synth->activeVoiceCount(), 0);
}

TEST(SoundFontSynth, AVoiceIsFreedAtTheEndOfTheBlockInWhichItsSampleRanOut) {
  auto synth = makeSynth();
  synth->setPresetIndex(0, kOneShot);
  synth->channelNoteOn(0, 69, 1.0f);
  // 4,410 source frames (plus the tail) read at 44.1/48 per output frame last about 4,850 frames.
  const SoundFontRegion& r = synth->preset(kOneShot).regions.at(0);
  const double outputFrames = static_cast<double>(r.end - r.offset) * kRate / 44100.0;
  const int lastBlock = static_cast<int>(std::ceil(outputFrames / kBlock));
  std::vector<float> buffer(2 * kBlock);
  for (int b = 1; b < lastBlock; ++b) synth->render(buffer.data(), kBlock);
  EXPECT_EQ(synth->activeVoiceCount(), 1);
  synth->render(buffer.data(), kBlock);
  EXPECT_EQ(synth->activeVoiceCount(), 0);
}

namespace {

// A looped one-second sine placed after two million silent samples, where a read position
// kept as a float would be far too coarse for the step; and a one-period loop.
enum LongPreset { kFar = 0, kTinyLoop = 1 };

std::unique_ptr<SoundFontSynth> makeFarSynth() {
  TestBank b;
  b.samples.assign(std::size_t{1} << 21, 0);
  const int far = b.addSine(440.0, 44100, 69, 44100);
  const int tiny = b.addSine(441.0, 44100, 69, 100);
  b.instruments.push_back({"far", {{amount(54, 1), sampleId(far)}}});
  b.instruments.push_back({"tiny loop", {{amount(54, 1), sampleId(tiny)}}});
  for (int i = 0; i < 2; ++i)
    b.presets.push_back({"l" + std::to_string(i), static_cast<std::uint16_t>(i), 0, {{instrument(i)}}});
  const std::vector<std::uint8_t> bytes = b.bytes();
  MemoryBankStream stream(bytes.data(), bytes.size());
  std::string error;
  auto synth = SoundFontSynth::loadBank(stream, error);
  EXPECT_TRUE(synth) << error;
  synth->setOutput(kRate, 0.0f);
  synth->setVoiceCount(8);
  return synth;
}

}  // namespace

TEST(SoundFontSynth, ANoteHeldForAMinuteKeepsItsPitchAtALowAndAHighKey) {
  for (int key : {33, 105}) {  // the one-second loop read at about 0.11 and 7.3 samples a frame
    auto synth = makeFarSynth();
    synth->setPresetIndex(0, kFar);
    synth->channelNoteOn(0, key, 1.0f);
    const std::vector<float> out = render(*synth, 60.0);
    const double wholeNote = zeroCrossingFrequency(out, kRate, out.size(), kRate);
    const double lastSecond = zeroCrossingFrequency(out, out.size() - kRate, out.size(), kRate);
    EXPECT_NEAR(centsBetween(wholeNote, keyFrequency(key)), 0.0, 1.0) << "key " << key;
    EXPECT_NEAR(centsBetween(lastSecond, keyFrequency(key)), 0.0, 1.0) << "key " << key;
  }
}

TEST(SoundFontSynth, AStepLongerThanTheLoopStaysInsideTheLoop) {
  auto synth = makeFarSynth();
  synth->setPresetIndex(0, kTinyLoop);
  synth->setTuning(0, 24.0f);
  synth->channelNoteOn(0, 127, 1.0f);  // about 105 samples a frame over a 100-sample loop
  const std::vector<float> out = render(*synth, 1.0);
  EXPECT_EQ(synth->activeVoiceCount(), 1);
  EXPECT_GT(peakIn(out, out.size() - kBlock, out.size()), 0.01f);
}

TEST(SoundFontSynth, AVoiceWhoseSampleRunsOutMidBlockAddsNothingAfterIt) {
  // The region's low-pass is active at 48 kHz: the frames after the sample's end must not
  // carry what is left in the filter.
  auto synth = makeSynth();
  synth->setPresetIndex(0, kOneShot);
  synth->channelNoteOn(0, 69, 1.0f);
  ASSERT_TRUE(synth->voice(0).lowpass.active);
  const SoundFontRegion& r = synth->preset(kOneShot).regions.at(0);
  const auto framesRead = static_cast<int>(std::ceil(static_cast<double>(r.end - r.offset) * kRate / 44100.0));
  ASSERT_NE(framesRead % kBlock, 0);
  std::vector<float> buffer(2 * kBlock);
  for (int b = 0; b <= framesRead / kBlock; ++b) synth->render(buffer.data(), kBlock);
  EXPECT_EQ(synth->activeVoiceCount(), 0);
  const int lastFrame = framesRead % kBlock;  // within the last block, a frame or so either way
  EXPECT_GT(peakIn(buffer, 0, lastFrame - 2), 0.0f);
  for (int f = lastFrame + 1; f < kBlock; ++f) {
    EXPECT_EQ(buffer[f], 0.0f) << "left, frame " << f;
    EXPECT_EQ(buffer[kBlock + f], 0.0f) << "right, frame " << f;
  }
}
