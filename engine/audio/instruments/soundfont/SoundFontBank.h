#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/instruments/soundfont/BankStream.h"

namespace AUDIO_PROCESSING {

// Envelope parameters of a region. While a bank is read they are timecents and
// centibels (or tenths of a percent); once resolved, times are seconds and
// sustain a level from 0 to 1, except a hold or decay with key scaling, which
// stays in timecents until a note gives the key.
struct SoundFontEnvelope {
  float delay = -12000.0f;
  float attack = -12000.0f;
  float hold = -12000.0f;
  float decay = -12000.0f;
  float sustain = 0.0f;
  float release = -12000.0f;
  float keynumToHold = 0.0f;
  float keynumToDecay = 0.0f;
};

// One playable zone: a sample range with every generator of one preset zone and
// one instrument zone resolved. Sample addresses index the bank's float samples.
struct SoundFontRegion {
  std::int32_t loopMode = 0;  // 0 none, 1 continuous, 2 while the key is held
  std::uint32_t sampleRate = 0;
  std::uint8_t loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
  std::uint32_t exclusiveClass = 0;
  // Signed while generators add up; within 0..sample count once resolved.
  std::int64_t offset = 0, end = 0, loopStart = 0, loopEnd = 0;
  std::int32_t transpose = 0;
  std::int32_t tune = 0;
  std::int32_t pitchKeyCenter = -1;
  std::int32_t pitchKeyTrack = 100;
  float attenuation = 0.0f;  // decibels once resolved: 0.4 of the centibels, at most 1440 cB
  float pan = 0.0f;
  SoundFontEnvelope ampEnv, modEnv;
  std::int32_t initialFilterQ = 0;
  std::int32_t initialFilterFc = 13500;
  std::int32_t modEnvToPitch = 0, modEnvToFilterFc = 0, modLfoToFilterFc = 0, modLfoToVolume = 0;
  float delayModLfo = -12000.0f, delayVibLfo = -12000.0f;
  std::int32_t freqModLfo = 0, freqVibLfo = 0;
  std::int32_t modLfoToPitch = 0, vibLfoToPitch = 0;
};

struct SoundFontPreset {
  std::string name;  // at most 19 characters
  std::uint16_t preset = 0;
  std::uint16_t bank = 0;
  std::vector<SoundFontRegion> regions;
};

// A loaded bank: presets sorted by bank, then preset number, then file order, and
// every sample as a float, followed by silent guard samples.
struct SoundFontBank {
  std::vector<SoundFontPreset> presets;
  std::vector<float> samples;
  std::size_t sampleCount = 0;  // without the guard samples
};

// Reads a whole bank; none (with the reason in `error`) when the stream does not
// hold a usable SoundFont 2 bank. Every index and range of the file is checked.
std::unique_ptr<SoundFontBank> readSoundFontBank(BankStream& stream, std::string& error);

}  // namespace AUDIO_PROCESSING
