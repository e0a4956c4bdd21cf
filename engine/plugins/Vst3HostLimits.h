#pragma once

#include <cstddef>
#include <cstdint>

// What the plug-in host accepts from a plug-in's own reports. Counts come from
// outside code; past these a broken plug-in would have the host allocate or loop
// without bound, so its set-up fails instead.
namespace AUDIO_PROCESSING {

// Audio buses of one direction.
inline constexpr std::int32_t kMaxAudioBusesPerDirection = 64;
// Effective channels of all audio buses of one direction together.
inline constexpr std::int32_t kMaxChannelsPerDirection = 256;
// Event input buses the set-up activates; further ones stay as the plug-in left them.
inline constexpr std::int32_t kMaxEventBusesActivated = 64;
// The tempo an instance starts with and returns to at every unload.
inline constexpr double kDefaultTempoBpm = 120.0;

// Block processing. Everything below is sized once, when the instance is made,
// so that the audio thread never grows it.
// Note events handed to a plug-in in one block: a block's view carries at most
// this many, stop and seek note-offs included, so none is ever refused.
inline constexpr std::int32_t kMaxBlockNoteEvents = 512;
// Parameters one block's parameter changes can carry in each direction.
inline constexpr std::int32_t kMaxChangedParameters = 2048;
// Points of one parameter in one block (one per sample offset); a plug-in that
// writes more has the further ones refused.
inline constexpr std::int32_t kMaxPointsPerParameter = 16;
// Entries of each edit queue between the UI and the audio thread (one kept
// free): room for every parameter's change twice over.
inline constexpr std::size_t kParameterTransferEntries = 4096;

}  // namespace AUDIO_PROCESSING
