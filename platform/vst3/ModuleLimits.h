#pragma once

#include <cstdint>

namespace VELMOR::VST3 {

// A factory reporting more classes than this is read only up to it: a broken
// count must not turn a scan into billions of calls.
inline constexpr std::int32_t kMaxClassesPerFactory = 4096;

// The folder of a bundle that holds the module for this machine.
#if defined(__x86_64__)
inline constexpr const char* kBundleArchFolder = "x86_64-linux";
#elif defined(__aarch64__)
inline constexpr const char* kBundleArchFolder = "aarch64-linux";
#elif defined(__i386__)
inline constexpr const char* kBundleArchFolder = "i386-linux";
#else
#error "no VST3 bundle folder is known for this architecture"
#endif

}  // namespace VELMOR::VST3

namespace VELMOR::VST3 {

// The most bytes a host memory stream or one attribute of a host attribute list
// holds: a plug-in's state or message beyond it is refused with kOutOfMemory
// instead of taking the engine's memory.
inline constexpr std::int64_t kMaxHostBufferBytes = std::int64_t{1} << 30;

}  // namespace VELMOR::VST3
