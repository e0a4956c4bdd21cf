#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The scanner's tunables in one place.
namespace SCANNER {

// How often the worker looks for a cancel request and a module that hangs.
inline constexpr std::chrono::milliseconds kWorkerPollInterval{25};
// Descriptions reserved before a scan starts.
inline constexpr std::size_t kReservedDescriptions = 128;
// A progress event goes out for every this many modules inspected.
inline constexpr std::int32_t kProgressEveryModules = 10;
// A module whose loading and inspection take longer than this is reported as
// hanging and ends the scan. Loading a module only runs its entry function and
// reads its factory, so a healthy one takes a small fraction of this.
inline constexpr std::chrono::milliseconds kDefaultModuleTimeout{30000};
// Names the environment variable that overrides the time-out (milliseconds), so
// tests of a hanging module need not wait the full time.
inline constexpr const char* kModuleTimeoutVariable = "VELMOR_SCANNER_MODULE_TIMEOUT_MS";

}  // namespace SCANNER
