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
// Silent samples kept after the bank's last sample, so interpolation never reads past the array.
inline constexpr std::size_t kGuardSamples = 1;
// Chunk data is read in pieces of this size, so a chunk that claims more bytes than the
// stream holds costs no more memory than the stream really has.
inline constexpr std::size_t kReadPieceBytes = 64 * 1024;
// Release time used when a region's release is 0 or less (seconds); also the quick-end fade.
inline constexpr double kMinimumRelease = 0.01;
// Pitch-bend range the instrument processor sets on its channel (semitones).
inline constexpr float kProcessorPitchBendRange = 16.0f;
// The natural-log depth of the exponential envelope segments (about 80 dB).
inline constexpr double kExponentialDepth = 9.226;

}  // namespace AUDIO_PROCESSING::SoundFontLimits
