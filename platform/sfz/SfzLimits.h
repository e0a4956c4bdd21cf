#pragma once

// Every limit and tunable of the SFZ player in one place. The limits bound what a
// damaged or hostile instrument file can make the loader read or allocate.

#include <cstddef>
#include <cstdint>

namespace VELMOR::SFZ {

// Text: one .sfz or included file, and all text of one instrument together.
inline constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxTotalTextBytes = std::size_t{32} << 20;
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr std::size_t kMaxDefines = 4096;
// Opcode and $NAME lengths; bounds the work of expanding each $.
inline constexpr std::size_t kMaxNameLength = 128;
inline constexpr std::size_t kMaxRegions = 65536;
// Distinct unknown opcode names kept for the report; further ones are not listed.
inline constexpr std::size_t kMaxUnknownOpcodes = 256;

// Samples: frames of one file, and decoded bytes of all samples of one instrument.
inline constexpr std::int64_t kMaxSampleFrames = std::int64_t{1} << 26;
inline constexpr std::uint64_t kMaxSampleBytes = std::uint64_t{1} << 30;
inline constexpr int kMaxSampleChannels = 2;  // further channels of a file are not played
// Zero frames after each sample, so interpolation may read one frame past the end.
inline constexpr std::int64_t kGuardFrames = 4;

// Playing: the voice pool and the events one render can take.
inline constexpr int kMaxVoices = 256;
inline constexpr std::size_t kEventQueueCapacity = 8192;

// Engine defaults until the host sets them.
inline constexpr float kDefaultSampleRate = 48000.0f;
inline constexpr int kDefaultSamplesPerBlock = 1024;

// Opcode value ranges; values outside are clamped.
inline constexpr double kMaxEnvelopeSeconds = 100.0;
inline constexpr double kMaxTuneCents = 9600.0;
inline constexpr double kMinVolumeDb = -144.0;
inline constexpr double kMaxVolumeDb = 48.0;
inline constexpr std::int64_t kMaxFramePosition = std::int64_t{1} << 32;

// A release of zero would click; voices always fade over at least this long.
inline constexpr double kMinReleaseSeconds = 0.002;
// How fast a voice cut by off_by or a stolen slot fades.
inline constexpr double kFastReleaseSeconds = 0.005;
// Pitch ratios beyond this (after sample-rate conversion) are clamped; the step
// per frame must stay finite and sane for any tune/transpose combination.
inline constexpr double kMaxPitchRatio = 64.0;

}  // namespace VELMOR::SFZ
