#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AUDIO_PROCESSING {

// The requested device configuration.
struct StreamConfig {
  std::string asioDriverName;
  std::string captureDeviceId;
  std::string playbackDeviceId;
  // The devices a driver with a choice of devices (System audio) plays on and
  // records from, by name; empty: the system's default. Read by the ASIO backend.
  std::string outputDeviceName;
  std::string inputDeviceName;
  std::int32_t sampleRate = 48000;
  std::int32_t framesPerBuffer = 64;
  std::int32_t inputIndex = 0;
  std::int32_t outputIndex = 0;
  std::int32_t inputCount = 2;
  std::int32_t outputCount = 2;

  bool operator==(const StreamConfig&) const = default;
};

struct DeviceInfo {
  std::string id;
  std::string name;
  bool isDefault = false;
  std::int32_t inputChannels = 0;
  std::int32_t outputChannels = 0;
};

// A device that the driver opened last offers to play on or record from.
struct DeviceChoice {
  std::string name;
  std::int32_t inputChannels = 0;
  std::int32_t outputChannels = 0;
  bool isDefaultInput = false;
  bool isDefaultOutput = false;
};

struct ChannelInfo {
  std::int32_t index = 0;
  std::string name;
  bool isInput = false;
  bool isActive = false;
  std::int32_t group = 0;
  std::int32_t sampleType = 0;
};

// A non-owning view of non-interleaved 32-bit float channels.
class AudioBufferView {
 public:
  AudioBufferView() = default;
  AudioBufferView(float* const* channels, std::int32_t channelCount, std::int32_t frameCount)
      : channels_(channels), channelCount_(channelCount), frameCount_(frameCount) {}

  std::int32_t channelCount() const { return channelCount_; }
  std::int32_t frameCount() const { return frameCount_; }
  // Inline: the plug-in host reads it on the audio thread from a library the
  // engine core links after itself.
  float* channel(std::int32_t index) const {
    if (channels_ == nullptr || index < 0 || index >= channelCount_) return nullptr;
    return channels_[index];
  }
  bool valid() const;

  void applyChannelGain(std::int32_t index, float gain) const;
  void applyGain(float gain) const;
  void clear() const;

 private:
  float* const* channels_ = nullptr;
  std::int32_t channelCount_ = 0;
  std::int32_t frameCount_ = 0;
};

// The audio callback the stream calls once per device block.
class StreamClientIface {
 public:
  virtual ~StreamClientIface() = default;
  virtual void process(const AudioBufferView& inputs, const AudioBufferView& outputs) = 0;
};

class DeviceBackendIface {
 public:
  virtual ~DeviceBackendIface() = default;
  virtual bool initialize() = 0;
  virtual void shutdown() = 0;
  virtual bool isInitialized() const = 0;
  virtual bool isOpen() const = 0;
  virtual bool isStarted() const = 0;
  virtual std::vector<DeviceInfo> listInputDevices() = 0;
  virtual std::vector<DeviceInfo> listOutputDevices() = 0;
  virtual std::vector<ChannelInfo> listInputChannels() = 0;
  virtual std::vector<ChannelInfo> listOutputChannels() = 0;
  virtual bool open(const StreamConfig& config, StreamClientIface* client) = 0;
  virtual void close() = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual std::int32_t sampleRate() const { return 0; }
  virtual std::int32_t framesPerBuffer() const { return 0; }
  // Why the last open or start failed, in the device's words; empty when it gave none.
  virtual std::string lastError() const { return {}; }
  // Non-empty while the device's audio thread is stuck in a block (it has run for
  // over a second), and for good once a stream was left behind because of it.
  virtual std::string stallText() const { return {}; }
  // The devices of the driver opened last (also by a probe), for a driver that
  // offers a choice of them; empty otherwise.
  virtual std::vector<DeviceChoice> deviceChoices() const { return {}; }
  // What the last open made of the device choice (a named device that is
  // missing and the default used instead), in words.
  virtual std::vector<std::string> openNotes() const { return {}; }
};

}  // namespace AUDIO_PROCESSING
