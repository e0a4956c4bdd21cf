#pragma once

#include <cstddef>
#include <cstdint>

// Every limit and tunable of the SoundFont synthesizer, in one place.
namespace AUDIO_PROCESSING::SoundFontLimits {

// Voices the instrument processor preallocates; note-ons never grow the table.
inline constexpr std::int32_t kVoiceCount = 128;
// MIDI channel states created with the synthesizer, so that none is made while playing.
inline constexpr std::int32_t kChannelCount = 16;
// Modulation, envelopes and LFOs are evaluated once per this many frames.
inline constexpr std::int32_t kControlBlockFrames = 64;
// Voices whose low-pass filters run side by side in one pass over a block.
inline constexpr std::int32_t kFilterLanes = 8;
// Output rate used when the caller's rate is below 1 Hz.
inline constexpr std::int32_t kDefaultOutputRate = 44100;
// Silent samples kept after the bank's last sample, so that the 4-point interpolation (which
// reads two samples ahead) never reads past the array.
inline constexpr std::size_t kGuardSamples = 2;
// Chunk data is read in pieces of this size, so a chunk that claims more bytes than the
// stream holds costs no more memory than the stream really has.
inline constexpr std::size_t kReadPieceBytes = 64 * 1024;
// Release time used when a region's release is 0 or less (seconds); also the quick-end fade.
inline constexpr double kMinimumRelease = 0.01;
// Pitch-bend range the instrument processor sets on its channel (semitones).
inline constexpr float kProcessorPitchBendRange = 16.0f;
// The volume envelope's decay and release fall 100 dB over their time and end at -100 dB;
// this is that depth as a natural logarithm: ln(10^5).
inline constexpr double kExponentialDepth = 11.512925464970229;
// Initial attenuation counts 0.4 of its centibels, as the banks are voiced for; the sum of
// it and the modulators' attenuation is limited to 1440 cB (144 dB).
inline constexpr float kAttenuationFactor = 0.4f;
inline constexpr float kMaxAttenuationCb = 1440.0f;
// The default modulators from note-on velocity, volume (CC 7) and expression (CC 11) to
// the initial attenuation: negative unipolar concave sources over 960 cB.
inline constexpr float kControllerAttenuationCb = 960.0f;

}  // namespace AUDIO_PROCESSING::SoundFontLimits
