#pragma once

#include <memory>

#include "DeviceTypes.h"

namespace AUDIO_PROCESSING {

// Backend kinds handed to createDeviceBackend.
enum : int { kMiniaudioBackend = 0, kAsioBackend = 1 };

// A new, uninitialised backend of the kind, or nothing for a kind not built here.
std::unique_ptr<DeviceBackendIface> createDeviceBackend(int kind);

// Owns the engine's one backend and forwards to it; answers neutrally without one.
class Stream {
 public:
  explicit Stream(int backendKind);

  bool initialize();
  void shutdown();
  bool isInitialized() const;
  bool isOpen() const;
  bool isStarted() const;
  std::vector<DeviceInfo> listInputDevices();
  std::vector<ChannelInfo> listInputChannels();
  std::vector<ChannelInfo> listOutputChannels();
  bool open(const StreamConfig& config, StreamClientIface* client);
  void close();
  bool start();
  void stop();
  std::int32_t sampleRate() const;
  std::int32_t framesPerBuffer() const;
  std::string lastError() const;
  std::string stallText() const;
  std::vector<DeviceChoice> deviceChoices() const;
  std::vector<std::string> openNotes() const;

  bool hasBackend() const { return backend_ != nullptr; }

 private:
  std::unique_ptr<DeviceBackendIface> backend_;
};

}  // namespace AUDIO_PROCESSING
