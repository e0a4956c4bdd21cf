#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AsioTypes.h"
#include "BlockRegrouper.h"

namespace VELMOR::ASIO {

inline constexpr const char* kSystemAudioDriverName = "System audio";

// A PortAudio call that opens a device did not return in time: its thread is
// left inside PortAudio (and ALSA) for the rest of the process, which must not
// then run PortAudio's or ALSA's exit code.
bool systemAudioLeftThreadBehind();

// A driver over the system's own audio (PortAudio: ALSA, and through it
// PulseAudio or PipeWire). It offers every device of PortAudio's default host
// API; the output and input devices chosen by name (the default ones when none
// is named, or when the named one is missing) give the channels; the rates are
// those the output device accepts;
// 64-2048 frames in power-of-two steps, PortAudio's low-latency size
// preferred. The buffer switch runs on PortAudio's callback thread. A stream
// that ends on its own (device gone, stream error) or stops calling back asks
// the host for a reset.
class SystemAudioDriver final : public AsioDriver {
 public:
  SystemAudioDriver() = default;
  ~SystemAudioDriver() override;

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
  std::string lastError() const override;
  void chooseDevices(const std::string& output, const std::string& input) override;
  std::vector<AsioDeviceInfo> devices() const override { return devices_; }
  std::vector<std::string> deviceNotes() const override { return notes_; }

  // One PortAudio callback of `frames` interleaved frames (benchmarks call it directly).
  void onDeviceData(const float* input, float* output, std::size_t frames);
  // PortAudio ended the stream; unless we stopped it, the device is gone.
  void onStreamFinished();
  // What PortAudio's callbacks reach the driver through; a stream left behind
  // on a hung device keeps its link, emptied, so that a late callback finds nothing.
  struct StreamLink {
    std::atomic<SystemAudioDriver*> driver{nullptr};
  };

  std::int64_t buffersSwitched() const { return switched_.load(std::memory_order_relaxed); }
  // Benchmarks: lets onDeviceData switch buffers while the stream itself stays
  // stopped, so that nothing but the caller runs the callback path.
  AsioError startWithoutDevice();

 private:
  struct Channel {
    bool isInput = false;
    std::int32_t number = 0;
    std::vector<float> halves[2];
  };

  static void renderBlock(void* self, const float* input, float* output);
  AsioError fail(AsioError code, const std::string& text);
  void deviceGone(const char* why);
  void watchLoop();
  void stopWatch();
  void closeStream();
  void abandonStream();
  // Lists the default host API's devices and picks the output and input; false
  // (after fail) when there is no output device to play on.
  bool pickDevices();

  bool paReady_ = false;
  int outputDevice_ = -1;  // PortAudio device indices
  int inputDevice_ = -1;
  std::string outputName_;
  std::string inputName_;
  std::int32_t outputChannels_ = 0;
  std::int32_t inputChannels_ = 0;
  double outputLatency_ = 0.0;
  double inputLatency_ = 0.0;
  double rate_ = 48000.0;
  std::vector<std::pair<double, bool>> rateAnswers_;  // rates asked of the output device
  std::string lastError_;
  std::string wantedOutput_;  // device names asked for; empty: the default
  std::string wantedInput_;
  std::vector<AsioDeviceInfo> devices_;
  std::vector<std::string> notes_;

  void* stream_ = nullptr;  // PaStream
  StreamLink* link_ = nullptr;
  bool abandoned_ = false;  // a stream left behind: PortAudio stays initialised for good
  std::vector<Channel> channels_;
  int streamInputs_ = 0;  // interleaved channels of the PortAudio stream
  int streamOutputs_ = 0;
  std::int32_t bufferSize_ = 0;
  AsioCallbacks callbacks_{};
  BlockRegrouper regrouper_;
  int half_ = 0;

  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> gone_{false};
  std::atomic<const char*> goneWhy_{nullptr};
  std::atomic<std::int64_t> switched_{0};
  std::atomic<std::int64_t> callbacksSeen_{0};

  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchQuit_ = false;
  std::thread watch_;
};

}  // namespace VELMOR::ASIO
