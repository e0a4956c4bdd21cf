#include "MiniaudioBackend.h"

#include <algorithm>

namespace AUDIO_PROCESSING {
namespace AUDIOLIB = VELMOR::AUDIOLIB;

MiniaudioBackend::MiniaudioBackend(AUDIOLIB::ContextKind kind) : kind_(kind) {}

MiniaudioBackend::~MiniaudioBackend() { shutdown(); }

bool MiniaudioBackend::initialize() {
  if (initialized_) return true;
  context_ = AUDIOLIB::createContext(kind_);
  initialized_ = context_ != nullptr;
  return initialized_;
}

void MiniaudioBackend::shutdown() {
  if (!initialized_) return;
  close();
  context_.reset();
  initialized_ = false;
}

std::string MiniaudioBackend::idText(const AUDIOLIB::DeviceId& id) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(sizeof id.bytes * 2);
  for (unsigned char b : id.bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<DeviceInfo> MiniaudioBackend::listDevices(bool capture) {
  std::vector<DeviceInfo> out;
  std::vector<AUDIOLIB::DeviceDesc> playback, captureList;
  if (!context_ || !context_->enumerate(playback, captureList)) return out;
  for (const auto& d : capture ? captureList : playback) {
    out.push_back(
        DeviceInfo{idText(d.id), d.name, d.isDefault, capture ? d.maxChannels : 0, capture ? 0 : d.maxChannels});
  }
  return out;
}

std::vector<DeviceInfo> MiniaudioBackend::listInputDevices() { return listDevices(true); }
std::vector<DeviceInfo> MiniaudioBackend::listOutputDevices() { return listDevices(false); }

bool MiniaudioBackend::open(const StreamConfig& config, StreamClientIface* client) {
  if (!initialized_ || open_ || !context_) return false;
  // Blocks hold framesPerBuffer frames; a device needs at least one per period.
  if (config.framesPerBuffer < 1 || config.sampleRate < 1 || config.inputIndex < 0 || config.outputIndex < 0 ||
      config.inputCount < 0 || config.outputCount < 0) {
    return false;
  }
  std::vector<AUDIOLIB::DeviceDesc> playback, capture;
  if (!context_->enumerate(playback, capture)) return false;
  const AUDIOLIB::DeviceDesc* captureDevice = nullptr;
  const AUDIOLIB::DeviceDesc* playbackDevice = nullptr;
  if (!config.captureDeviceId.empty()) {
    for (const auto& d : capture) {
      if (idText(d.id) == config.captureDeviceId) captureDevice = &d;
    }
    if (captureDevice == nullptr) return false;
  }
  if (!config.playbackDeviceId.empty()) {
    for (const auto& d : playback) {
      if (idText(d.id) == config.playbackDeviceId) playbackDevice = &d;
    }
    if (playbackDevice == nullptr) return false;
  }
  const std::int64_t needIn = static_cast<std::int64_t>(config.inputIndex) + config.inputCount;
  const std::int64_t needOut = static_cast<std::int64_t>(config.outputIndex) + config.outputCount;
  if (captureDevice && captureDevice->maxChannels < needIn) return false;
  if (playbackDevice && playbackDevice->maxChannels < needOut) return false;
  if (needIn > 256 || needOut > 256) return false;

  client_ = client;
  config_ = config;
  deviceCaptureChannels_ = std::max<int>(1, static_cast<int>(needIn));
  devicePlaybackChannels_ = std::max<int>(1, static_cast<int>(needOut));
  AUDIOLIB::DeviceConfig deviceConfig;
  deviceConfig.sampleRate = config.sampleRate;
  deviceConfig.periodFrames = static_cast<std::uint32_t>(config.framesPerBuffer);
  deviceConfig.captureChannels = deviceCaptureChannels_;
  deviceConfig.playbackChannels = devicePlaybackChannels_;
  deviceConfig.capture = captureDevice ? &captureDevice->id : nullptr;
  deviceConfig.playback = playbackDevice ? &playbackDevice->id : nullptr;
  deviceConfig.callback = &MiniaudioBackend::onData;
  deviceConfig.user = this;
  device_ = context_->createDevice(deviceConfig);
  if (!device_) {
    client_ = nullptr;
    open_ = started_ = false;
    config_ = StreamConfig{};
    deviceCaptureChannels_ = devicePlaybackChannels_ = 0;
    return false;
  }
  const auto frames = static_cast<std::size_t>(config.framesPerBuffer);
  inputBlocks_.assign(static_cast<std::size_t>(config.inputCount), std::vector<float>(frames, 0.0f));
  outputBlocks_.assign(static_cast<std::size_t>(config.outputCount), std::vector<float>(frames, 0.0f));
  inputPointers_.clear();
  outputPointers_.clear();
  for (auto& b : inputBlocks_) inputPointers_.push_back(b.data());
  for (auto& b : outputBlocks_) outputPointers_.push_back(b.data());
  open_ = true;
  return true;
}

void MiniaudioBackend::close() {
  if (!open_) return;
  if (started_) device_->stop();
  device_.reset();
  inputBlocks_.clear();
  outputBlocks_.clear();
  inputPointers_.clear();
  outputPointers_.clear();
  client_ = nullptr;
  open_ = started_ = false;
  config_ = StreamConfig{};
  deviceCaptureChannels_ = devicePlaybackChannels_ = 0;
}

bool MiniaudioBackend::start() {
  if (!open_ || started_ || !device_->start()) return false;
  started_ = true;
  return true;
}

void MiniaudioBackend::stop() {
  if (!started_) return;
  device_->stop();
  started_ = false;
}

void MiniaudioBackend::onData(void* user, float* output, const float* input, std::uint32_t frameCount) {
  auto* self = static_cast<MiniaudioBackend*>(user);
  if (self == nullptr) return;
  const auto playChannels = static_cast<std::size_t>(self->devicePlaybackChannels_);
  const auto capChannels = static_cast<std::size_t>(self->deviceCaptureChannels_);
  // The library promises periods of framesPerBuffer; never run past the blocks.
  const std::size_t frames = std::min<std::size_t>(frameCount, static_cast<std::size_t>(self->config_.framesPerBuffer));
  if (output != nullptr) std::fill_n(output, static_cast<std::size_t>(frameCount) * playChannels, 0.0f);
  if (self->client_ == nullptr) return;
  const StreamConfig& config = self->config_;
  for (std::size_t n = 0; n < self->inputBlocks_.size(); ++n) {
    float* block = self->inputBlocks_[n].data();
    const std::size_t c = static_cast<std::size_t>(config.inputIndex) + n;
    if (input == nullptr || c >= capChannels) {
      std::fill_n(block, frames, 0.0f);
      continue;
    }
    for (std::size_t j = 0; j < frames; ++j) block[j] = input[j * capChannels + c];
  }
  for (auto& block : self->outputBlocks_) std::fill_n(block.data(), frames, 0.0f);
  const auto inCount = static_cast<std::int32_t>(self->inputBlocks_.size());
  const auto outCount = static_cast<std::int32_t>(self->outputBlocks_.size());
  const AudioBufferView inputs(inCount ? self->inputPointers_.data() : nullptr, inCount,
                               static_cast<std::int32_t>(frames));
  const AudioBufferView outputs(outCount ? self->outputPointers_.data() : nullptr, outCount,
                                static_cast<std::int32_t>(frames));
  self->client_->process(inputs, outputs);
  if (output == nullptr) return;
  for (std::size_t n = 0; n < self->outputBlocks_.size(); ++n) {
    const std::size_t c = static_cast<std::size_t>(config.outputIndex) + n;
    if (c >= playChannels) continue;
    const float* block = self->outputBlocks_[n].data();
    for (std::size_t j = 0; j < frames; ++j) output[j * playChannels + c] = block[j];
  }
}

}  // namespace AUDIO_PROCESSING
