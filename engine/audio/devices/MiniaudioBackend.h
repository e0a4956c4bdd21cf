#pragma once

#include <memory>
#include <vector>

#include "DeviceTypes.h"
#include "audiolib/AudioLib.h"

namespace AUDIO_PROCESSING {

// The second device backend: one full-duplex stream on the system's capture and
// playback devices through the audio library layer (PortAudio here), between its
// interleaved float frames and the client's separate channels. No platform
// adapter of this build selects it.
class MiniaudioBackend final : public DeviceBackendIface {
 public:
  explicit MiniaudioBackend(VELMOR::AUDIOLIB::ContextKind kind = VELMOR::AUDIOLIB::ContextKind::System);
  ~MiniaudioBackend() override;
  MiniaudioBackend(const MiniaudioBackend&) = delete;
  MiniaudioBackend& operator=(const MiniaudioBackend&) = delete;

  bool initialize() override;
  void shutdown() override;
  bool isInitialized() const override { return initialized_; }
  bool isOpen() const override { return open_; }
  bool isStarted() const override { return started_; }
  std::vector<DeviceInfo> listInputDevices() override;
  std::vector<DeviceInfo> listOutputDevices() override;
  std::vector<ChannelInfo> listInputChannels() override { return {}; }
  std::vector<ChannelInfo> listOutputChannels() override { return {}; }
  bool open(const StreamConfig& config, StreamClientIface* client) override;
  void close() override;
  bool start() override;
  void stop() override;

  const StreamConfig& config() const { return config_; }
  // The identifier text of a device record: 512 lowercase hex digits.
  static std::string idText(const VELMOR::AUDIOLIB::DeviceId& id);

 private:
  static void onData(void* user, float* output, const float* input, std::uint32_t frames);
  std::vector<DeviceInfo> listDevices(bool capture);

  VELMOR::AUDIOLIB::ContextKind kind_;
  std::unique_ptr<VELMOR::AUDIOLIB::Context> context_;
  std::unique_ptr<VELMOR::AUDIOLIB::Device> device_;
  bool initialized_ = false;
  bool open_ = false;
  bool started_ = false;
  StreamClientIface* client_ = nullptr;
  StreamConfig config_;
  int deviceCaptureChannels_ = 0;
  int devicePlaybackChannels_ = 0;
  std::vector<std::vector<float>> inputBlocks_;
  std::vector<std::vector<float>> outputBlocks_;
  std::vector<float*> inputPointers_;
  std::vector<float*> outputPointers_;
};

}  // namespace AUDIO_PROCESSING
