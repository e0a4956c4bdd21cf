#pragma once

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

}  // namespace AUDIO_PROCESSING
