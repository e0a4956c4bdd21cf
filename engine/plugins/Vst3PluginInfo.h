#pragma once

#include <cstdint>
#include <string>

namespace AUDIO_PROCESSING {

// A snapshot of one plug-in instance, plain data copied out of it.
struct Vst3PluginInfo {
  std::string plugin;
  std::string vendor;
  // The hosted class's id as the scanner writes it (memory byte order).
  std::string classId;
  std::string pluginVersion;
  std::string lastError;
  std::string pluginCategory;
  std::string categoryBuses;
  std::string categoryReason;
  bool categoryOverrode = false;
  std::int32_t inputBusCount = 0;
  std::int32_t outputBusCount = 0;
  std::int32_t inputBus0Channels = 0;
  std::int32_t outputBus0Channels = 0;
  std::int32_t latencySamples = 0;
  float inputPeakCh0 = 0.0f;
  float inputPeakCh1 = 0.0f;
  float outputPeakCh0 = 0.0f;
  float outputPeakCh1 = 0.0f;
  std::uint64_t processCalls = 0;
  std::uint64_t processErrors = 0;
  std::int32_t lastResult = 0;
  std::uint64_t midiEventsFed = 0;
  bool loaded = false;
  bool componentActive = false;
  bool processing = false;
  bool editorOpen = false;
};

}  // namespace AUDIO_PROCESSING
