#pragma once

#include <cstdint>

#include "audio/instruments/soundfont/SoundFontBank.h"

// The generators of a SoundFont 2 bank and how they resolve into a region.
namespace AUDIO_PROCESSING::SoundFontGenerators {

inline constexpr std::uint16_t kInstrument = 41;
inline constexpr std::uint16_t kSampleId = 53;

// Stores one generator amount into a region field as it stands in the file.
void set(SoundFontRegion& region, std::uint16_t generator, std::uint16_t amount);

// Adds a preset zone's values to an instrument zone's region and limits every sum.
void merge(SoundFontRegion& region, const SoundFontRegion& preset);

// Times from timecents to seconds (hold and decay only without key scaling) and
// sustain from centibels to a gain (volume envelope) or tenths of a percent to a level.
void envelopeToSeconds(SoundFontEnvelope& envelope, bool sustainIsGain);

// An LFO delay in timecents as seconds.
float lfoDelaySeconds(float timecents);

// 2 to the power (timecents / 1200), 0 for the "instant" values below -11950.
double timecentsToSeconds(double timecents);

}  // namespace AUDIO_PROCESSING::SoundFontGenerators
