#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "AudioLib.h"

namespace VELMOR::AUDIOLIB {
namespace {

std::mutex& snapshotMutex() {
  static std::mutex m;
  return m;
}
NullDeviceSnapshot& snapshot() {
  static NullDeviceSnapshot s;
  return s;
}

DeviceId idFor(const char* name) {
  DeviceId id;
  std::strncpy(reinterpret_cast<char*>(id.bytes), name, sizeof id.bytes - 1);
  return id;
}

class NullDevice final : public Device {
 public:
  explicit NullDevice(const DeviceConfig& config) : config_(config) {
    input_.resize(static_cast<std::size_t>(config.periodFrames) * static_cast<std::size_t>(config.captureChannels));
    for (std::size_t i = 0; i < input_.size(); ++i) {
      input_[i] = static_cast<float>(i % static_cast<std::size_t>(config.captureChannels) + 1) / 10.0f;
    }
    output_.resize(static_cast<std::size_t>(config.periodFrames) * static_cast<std::size_t>(config.playbackChannels));
  }
  ~NullDevice() override { stop(); }
  bool start() override {
    if (running_) return false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    const auto period = std::chrono::microseconds(1000000LL * config_.periodFrames / config_.sampleRate);
    auto next = std::chrono::steady_clock::now();
    while (running_) {
      std::fill(output_.begin(), output_.end(), 0.5f);  // garbage the callback must overwrite
      config_.callback(config_.user, output_.data(), input_.data(), config_.periodFrames);
      {
        std::lock_guard lock(snapshotMutex());
        NullDeviceSnapshot& s = snapshot();
        ++s.callbacks;
        s.frames = config_.periodFrames;
        s.playbackChannels = config_.playbackChannels;
        s.lastOutput = output_;
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  DeviceConfig config_;
  std::vector<float> input_;
  std::vector<float> output_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class NullContext final : public Context {
 public:
  bool enumerate(std::vector<DeviceDesc>& playback, std::vector<DeviceDesc>& capture) override {
    playback = {DeviceDesc{idFor("null:playback"), "Null Playback", true, kNullDeviceChannels}};
    capture = {DeviceDesc{idFor("null:capture"), "Null Capture", true, kNullDeviceChannels}};
    return true;
  }
  std::unique_ptr<Device> createDevice(const DeviceConfig& config) override {
    if (config.callback == nullptr || config.periodFrames < 1 || config.sampleRate < 1 ||
        config.captureChannels > kNullDeviceChannels || config.playbackChannels > kNullDeviceChannels ||
        config.captureChannels < 1 || config.playbackChannels < 1) {
      return nullptr;
    }
    if (config.capture && !(*config.capture == idFor("null:capture"))) return nullptr;
    if (config.playback && !(*config.playback == idFor("null:playback"))) return nullptr;
    return std::make_unique<NullDevice>(config);
  }
};

}  // namespace

std::unique_ptr<Context> createNullContext() { return std::make_unique<NullContext>(); }

NullDeviceSnapshot nullDeviceSnapshot() {
  std::lock_guard lock(snapshotMutex());
  return snapshot();
}

}  // namespace VELMOR::AUDIOLIB
