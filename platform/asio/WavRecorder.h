#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Wav.h"

namespace VELMOR::ASIO {

// Records what a driver's clock thread plays into a WAV file without making
// that thread wait on the disk: push() only copies frames into a ring, and a
// writer thread of the recorder's own drains the ring to the file every few
// milliseconds, the file's header true after each drain (see WavWriter).
class WavRecorder {
 public:
  // Frames the ring holds; at 48 kHz about 0.7 s, far more than one drain period.
  static constexpr std::size_t kRingFrames = 32768;

  WavRecorder() = default;
  ~WavRecorder() { close(); }
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  bool open(const std::string& path, int channels, int sampleRate, WavWriter::Format format);
  // `frames` interleaved frames of 4-byte samples. One producer thread. When the
  // writer is behind (a clock running faster than real time) this waits for room
  // rather than dropping frames: the recording holds every frame played.
  void push(const std::int32_t* interleaved, std::size_t frames);
  // Writes what is still in the ring, ends the writer thread and closes the file.
  void close();
  bool isOpen() const { return writer_.isOpen(); }

 private:
  void drainLoop();
  // Moves every frame in the ring to the file; false when there was none.
  bool drain();

  WavWriter writer_;
  std::size_t channels_ = 0;
  std::vector<std::int32_t> ring_;  // kRingFrames frames
  // Frame counts since open; the ring slot of frame n is n % kRingFrames.
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::atomic<std::uint64_t> drained_{0};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace VELMOR::ASIO
