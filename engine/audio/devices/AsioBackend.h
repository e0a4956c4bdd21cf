#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTypes.h"
#include "asio/AsioHost.h"

namespace AUDIO_PROCESSING {

// The device backend over the ASIO-style driver host: driver list, staged open,
// the driver's buffer switches converted to and from float blocks, and the
// driver's notifications. One backend at a time drives the process's current driver.
class AsioBackend final : public DeviceBackendIface {
 public:
  AsioBackend();
  // A backend over the given driver list (tests).
  explicit AsioBackend(std::unique_ptr<VELMOR::ASIO::AsioDriverList> drivers);
  ~AsioBackend() override;
  AsioBackend(const AsioBackend&) = delete;
  AsioBackend& operator=(const AsioBackend&) = delete;

  bool initialize() override;
  void shutdown() override;
  bool isInitialized() const override { return initialized_; }
  // A stream whose driver asked for a reset, a resync or a new sample rate is
  // reported neither open nor started: its caller closes and opens it again,
  // and the next open does so from scratch.
  bool isOpen() const override { return open_ && !reopenNeeded(); }
  bool isStarted() const override { return started_ && !reopenNeeded(); }
  std::vector<DeviceInfo> listInputDevices() override;
  std::vector<DeviceInfo> listOutputDevices() override;
  std::vector<ChannelInfo> listInputChannels() override;
  std::vector<ChannelInfo> listOutputChannels() override;
  bool open(const StreamConfig& config, StreamClientIface* client) override;
  void close() override;
  bool start() override;
  void stop() override;
  std::int32_t sampleRate() const override { return open_ ? config_.sampleRate : 0; }
  std::int32_t framesPerBuffer() const override { return open_ ? config_.framesPerBuffer : 0; }
  std::string lastError() const override { return lastError_; }
  std::string stallText() const override;
  std::vector<DeviceChoice> deviceChoices() const override { return deviceChoices_; }
  std::vector<std::string> openNotes() const override { return openNotes_; }

  // Why the driver wants the stream rebuilt: 0 none, else the asioMessage
  // selector (reset or resync request), or kReopenForRate for a new sample rate.
  static constexpr int kReopenForRate = 100;
  int reopenReason() const { return reopenReason_.load(std::memory_order_acquire); }
  double currentSampleRate() const { return currentSampleRate_.load(std::memory_order_relaxed); }
  const StreamConfig& config() const { return config_; }

  // The block size chosen for a wanted size and the driver's range.
  static std::int32_t chooseBufferSize(std::int32_t wanted, std::int32_t minBuffer, std::int32_t maxBuffer,
                                       std::int32_t preferredBuffer, std::int32_t granularity);
  // The answer to a driver's asioMessage (acts only on the active backend).
  static std::int32_t asioMessage(std::int32_t selector, std::int32_t value, void* message, double* opt);
  // Processes the half-buffer `half` as a driver buffer switch does.
  void processBlock(std::int32_t half);

  // How long a stop waits for the driver, whose stop waits for its audio
  // thread; longer than "System audio" waits for its own, so that driver
  // answers first.
  static constexpr std::chrono::milliseconds kDriverStopWait{1500};
  // A block running longer than this counts as stalled.
  static constexpr std::chrono::milliseconds kStalledBlock{1000};

 private:
  bool reopenNeeded() const { return reopenReason_.load(std::memory_order_acquire) != 0; }
  bool loadDriver(const std::string& name);
  bool initDriver();
  bool queryCapabilities();
  bool prepareChannelInfos();
  bool createBuffers();
  // What one open's buffer switches work with. The callback reaches it through
  // one pointer; a stream left behind keeps its copy for good, so an audio
  // thread stuck in a block finds all it uses still there if it ever returns.
  struct Blocks {
    std::vector<VELMOR::ASIO::AsioBufferInfo> infos;  // with the driver's buffer pointers
    std::vector<std::int32_t> inputTypes;
    std::vector<std::int32_t> outputTypes;
    std::vector<std::vector<float>> inputBlocks;
    std::vector<std::vector<float>> outputBlocks;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::int32_t frames = 0;
    StreamClientIface* client = nullptr;
    std::atomic<int> inside{0};            // buffer switches running now
    std::atomic<std::int64_t> sinceNs{0};  // steady clock at the running one's start
  };
  static void processBlocks(Blocks& blocks, std::int32_t half);
  // Stops the driver on a helper thread; false when it has not answered in time.
  bool stopDriverWithin(VELMOR::ASIO::AsioError& error);
  void stopStarted(const char* event);
  // The driver's audio thread did not come back from a block: the driver, its
  // thread and the blocks are left as they are (never freed) and the stream is
  // closed without them.
  void leaveStreamBehind(const std::string& why);
  void logInfo(const char* event, const std::string& payload) const;
  void logError(const char* event, const std::string& payload) const;
  std::string nameField() const;
  void noteDriverError(const std::string& fallback);

  static void onBufferSwitch(std::int32_t half, VELMOR::ASIO::AsioBool processNow);
  static VELMOR::ASIO::AsioTime* onBufferSwitchTimeInfo(VELMOR::ASIO::AsioTime* time, std::int32_t half,
                                                        VELMOR::ASIO::AsioBool processNow);
  static void onSampleRateDidChange(double rate);

  bool initialized_ = false;
  bool open_ = false;
  bool started_ = false;
  bool driverLoaded_ = false;
  bool driverInitialized_ = false;
  bool buffersCreated_ = false;
  StreamClientIface* client_ = nullptr;
  StreamConfig config_;
  std::unique_ptr<VELMOR::ASIO::AsioDriverList> drivers_;
  std::string loadedDriverName_;
  std::string lastError_;
  VELMOR::ASIO::AsioDriverInfo driverInfo_{};
  VELMOR::ASIO::AsioCallbacks callbacks_{};

  std::int32_t numInputChannels_ = 0;
  std::int32_t numOutputChannels_ = 0;
  std::int32_t minBuffer_ = 0;
  std::int32_t maxBuffer_ = 0;
  std::int32_t preferredBuffer_ = 0;
  std::int32_t granularity_ = 0;
  std::int32_t bufferSize_ = 0;
  std::atomic<double> currentSampleRate_{0.0};
  std::atomic<int> reopenReason_{0};

  std::vector<VELMOR::ASIO::AsioBufferInfo> bufferInfos_;
  std::vector<VELMOR::ASIO::AsioChannelInfo> usedInputInfos_;
  std::vector<VELMOR::ASIO::AsioChannelInfo> usedOutputInfos_;
  std::vector<VELMOR::ASIO::AsioChannelInfo> allInputInfos_;
  std::vector<VELMOR::ASIO::AsioChannelInfo> allOutputInfos_;
  // Of the driver opened last, kept after close like the channel lists.
  std::vector<DeviceChoice> deviceChoices_;
  std::vector<std::string> openNotes_;
  std::atomic<Blocks*> blocks_{nullptr};
  // Set once a stream was left behind; stays for the life of the process.
  std::atomic<bool> stalled_{false};
  std::string stallWhy_;  // control side
};

}  // namespace AUDIO_PROCESSING
