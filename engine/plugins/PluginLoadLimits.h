#pragma once

#include <array>
#include <chrono>

namespace AUDIO_PROCESSING {

// The slow-load watchdog's warnings, measured from the start of the module load.
using SlowLoadThresholds = std::array<std::chrono::milliseconds, 4>;
inline constexpr SlowLoadThresholds kSlowLoadThresholds{
    std::chrono::milliseconds(3000), std::chrono::milliseconds(10000), std::chrono::milliseconds(30000),
    std::chrono::milliseconds(60000)};

// Replaces the thresholds with four comma-separated millisecond values (tests
// scale them down); anything else keeps the defaults.
inline constexpr const char* kSlowLoadThresholdsEnv = "VELMOR_SLOW_LOAD_THRESHOLDS_MS";

// Channel command ring entries a publish needs: the built-in instrument's detach
// and the plug-in's attach.
inline constexpr std::size_t kPublishRingEntriesWithEviction = 2;

}  // namespace AUDIO_PROCESSING
