#pragma once

#include <cstdint>

// Limits and tunables of the system-audio driver.
namespace VELMOR::ASIO::SYSTEM_AUDIO {

inline constexpr std::int32_t kMinBuffer = 64;
inline constexpr std::int32_t kMaxBuffer = 2048;
// Virtual devices (ALSA's "default", PulseAudio's "pulse") report up to 128
// channels; a desktop stream never needs more than these.
inline constexpr std::int32_t kMaxChannels = 32;
// How long a started stream may go without a callback before the driver
// counts the device as gone and asks the host for a reset.
inline constexpr int kStallMs = 2000;
// How long stopping a stream may take. A device that hangs inside ALSA never
// lets PortAudio's thread go; its stream is then left behind, not waited for.
inline constexpr int kAbortWaitMs = 1000;
// How often the stall watch looks.
inline constexpr int kWatchPeriodMs = 100;
// How long a PortAudio call that opens a device may take. An ALSA device may
// block in its open for good (a file plug-in writing to a FIFO nobody reads);
// PortAudio is then left in that call and not used again by this process.
inline constexpr int kDeviceOpenWaitMs = 3000;
// Names another wait in milliseconds (1 to 600000) for that call, read once: the
// tests that are not about a blocked device give a loaded machine's slow ALSA
// probing more time than that.
inline constexpr const char* kDeviceOpenWaitEnv = "VELMOR_DEVICE_OPEN_WAIT_MS";

}  // namespace VELMOR::ASIO::SYSTEM_AUDIO
