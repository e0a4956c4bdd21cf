#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "AsioTypes.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace VELMOR::ASIO {

inline constexpr const char* kJackDriverName = "JACK";

// A driver over a running JACK server (libjack). The server's physical capture
// ports are the input channels and its physical playback ports the output
// channels; JACK's period is the one buffer size and JACK's rate the one rate.
// The server is named by JACK_DEFAULT_SERVER, as for every JACK client.
class JackDriver final : public AsioDriver {
 public:
  JackDriver() = default;
  ~JackDriver() override;

  AsioError init(AsioDriverInfo& info) override;
  AsioError getChannels(std::int32_t& inputs, std::int32_t& outputs) override;
  AsioError getBufferSize(std::int32_t& minSize, std::int32_t& maxSize, std::int32_t& preferredSize,
                          std::int32_t& granularity) override;
  AsioError canSampleRate(double rate) override;
  AsioError getSampleRate(double& rate) override;
  AsioError setSampleRate(double rate) override;
  AsioError getChannelInfo(AsioChannelInfo& info) override;
  AsioError createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                          const AsioCallbacks* callbacks) override;
  AsioError disposeBuffers() override;
  AsioError start() override;
  AsioError stop() override;

 private:
  struct Port {
    bool isInput = false;
    std::int32_t number = 0;
    jack_port_t* port = nullptr;
    std::vector<float> halves[2];
  };

  static int onProcess(unsigned int frames, void* self);
  static int onBufferSize(unsigned int frames, void* self);
  static int onSampleRate(unsigned int rate, void* self);
  static void onShutdown(void* self);
  void unregisterPorts();

  jack_client_t* client_ = nullptr;
  std::vector<std::string> capturePorts_;   // physical sources: our inputs
  std::vector<std::string> playbackPorts_;  // physical sinks: our outputs
  std::vector<Port> ports_;
  std::int32_t bufferSize_ = 0;
  AsioCallbacks callbacks_{};
  int half_ = 0;
  bool active_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> serverGone_{false};
  std::atomic<unsigned int> rate_{0};
};

}  // namespace VELMOR::ASIO
