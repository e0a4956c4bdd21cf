#include "WavRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace VELMOR::ASIO {
namespace {

// How often the writer looks for frames: the header is never more than this
// far behind what was played.
constexpr auto kDrainPeriod = std::chrono::milliseconds(5);
constexpr auto kRoomWait = std::chrono::microseconds(100);

}  // namespace

bool WavRecorder::open(const std::string& path, int channels, int sampleRate, WavWriter::Format format) {
  close();
  if (!writer_.open(path, channels, sampleRate, format)) return false;
  channels_ = static_cast<std::size_t>(channels);
  ring_.assign(kRingFrames * channels_, 0);
  written_.store(0);
  drained_.store(0);
  closing_.store(false);
  thread_ = std::thread([this] { drainLoop(); });
  return true;
}

void WavRecorder::push(const std::int32_t* interleaved, std::size_t frames) {
  if (!thread_.joinable()) return;
  std::uint64_t w = written_.load(std::memory_order_relaxed);
  while (frames > 0) {
    const std::uint64_t room = kRingFrames - (w - drained_.load(std::memory_order_acquire));
    if (room == 0) {
      std::this_thread::sleep_for(kRoomWait);
      continue;
    }
    const std::size_t slot = static_cast<std::size_t>(w % kRingFrames);
    const std::size_t n = std::min<std::size_t>({frames, static_cast<std::size_t>(room), kRingFrames - slot});
    std::memcpy(&ring_[slot * channels_], interleaved, n * channels_ * sizeof(std::int32_t));
    interleaved += n * channels_;
    frames -= n;
    w += n;
    written_.store(w, std::memory_order_release);
  }
}

bool WavRecorder::drain() {
  std::uint64_t d = drained_.load(std::memory_order_relaxed);
  const std::uint64_t w = written_.load(std::memory_order_acquire);
  if (w == d) return false;
  while (d < w) {
    const std::size_t slot = static_cast<std::size_t>(d % kRingFrames);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(w - d), kRingFrames - slot);
    writer_.write(&ring_[slot * channels_], n);
    d += n;
    drained_.store(d, std::memory_order_release);
  }
  return true;
}

void WavRecorder::drainLoop() {
  while (!closing_.load(std::memory_order_acquire)) {
    if (!drain()) std::this_thread::sleep_for(kDrainPeriod);
  }
  drain();
}

void WavRecorder::close() {
  if (thread_.joinable()) {
    closing_.store(true, std::memory_order_release);
    thread_.join();
  }
  writer_.close();
}

}  // namespace VELMOR::ASIO
