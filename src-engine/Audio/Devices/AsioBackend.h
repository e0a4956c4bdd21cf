#pragma once

#include "DeviceTypes.h"

namespace AUDIO_PROCESSING {

// The ASIO-style device backend. The driver list is read once when the backend
// is created; this build has no driver host yet, so the list is empty and every
// open is refused.
class AsioBackend final : public DeviceBackendIface {
 public:
  AsioBackend();
  ~AsioBackend() override;

  bool initialize() override;
  void shutdown() override;
  bool isInitialized() const override { return initialized_; }
  bool isOpen() const override { return open_; }
  bool isStarted() const override { return started_; }
  std::vector<DeviceInfo> listInputDevices() override;
  std::vector<DeviceInfo> listOutputDevices() override;
  std::vector<ChannelInfo> listInputChannels() override { return inputChannels_; }
  std::vector<ChannelInfo> listOutputChannels() override { return outputChannels_; }
  bool open(const StreamConfig& config, StreamClientIface* client) override;
  void close() override;
  bool start() override;
  void stop() override;
  std::int32_t sampleRate() const override { return open_ ? config_.sampleRate : 0; }
  std::int32_t framesPerBuffer() const override { return open_ ? config_.framesPerBuffer : 0; }

 private:
  std::vector<std::string> driverNames_;
  std::vector<ChannelInfo> inputChannels_;
  std::vector<ChannelInfo> outputChannels_;
  StreamConfig config_;
  bool initialized_ = false;
  bool open_ = false;
  bool started_ = false;
};

}  // namespace AUDIO_PROCESSING
