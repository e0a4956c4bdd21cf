#pragma once

// Waits for what a simulated driver records. Its WAV file's header is true after
// each write, so the frames it counts are the frames recorded so far.
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "asio/Wav.h"

namespace VELMOR::TEST {

// The frames recorded at `path` so far; 0 while there is no readable file.
inline std::size_t recordedFrames(const std::string& path) {
  ASIO::WavData wav;
  std::string error;
  return ASIO::readWav(path, wav, error) ? wav.frames() : 0;
}

// Waits until the recording holds at least `frames` frames. The limit only guards
// against a stream that never gets there; a loaded machine may take long.
inline bool waitForRecordedFrames(const std::string& path, std::size_t frames,
                                  std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (recordedFrames(path) < frames) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace VELMOR::TEST
