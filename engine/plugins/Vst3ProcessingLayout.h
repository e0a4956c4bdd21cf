#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AUDIO_PROCESSING {

// How a set-up laid out the plug-in's buses over the engine's channels, and what
// it allocated for block processing.
struct Vst3ProcessingLayout {
  double sampleRate = 0.0;
  std::int32_t maxBlockSize = 0;
  std::int32_t inputChannels = 0;
  std::int32_t outputChannels = 0;
  std::int32_t activeInputBusCount = 0;
  std::int32_t activeOutputBusCount = 0;
  std::int32_t totalInputChannels = 0;
  std::int32_t totalOutputChannels = 0;
  std::int32_t eventInputBusCount = 0;
  std::int32_t eventOutputBusCount = 0;
  bool midiEffect = false;
  std::vector<std::int32_t> inputBusChannels;
  std::vector<std::int32_t> outputBusChannels;
  std::vector<std::int32_t> inputChannelOffsets;
  std::vector<std::int32_t> outputChannelOffsets;
  std::size_t busBufferRecords = 0;
  std::size_t inputScratchBuffers = 0;
  std::size_t outputScratchBuffers = 0;
  // Frames of every scratch buffer (0 when there is none).
  std::size_t scratchFrames = 0;
};

}  // namespace AUDIO_PROCESSING
