#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AsioTypes.h"
#include "Wav.h"
#include "WavRecorder.h"

namespace VELMOR::ASIO {

// A message the simulated driver sends to the host after a number of buffer switches.
struct SimulatedMessage {
  std::int64_t afterBuffers = 0;
  std::int32_t selector = 0;  // an asioMessage selector, or 0 for a sample-rate change
  std::int32_t value = 0;
  double rate = 0.0;  // for a sample-rate change
};

struct SimulatedChannel {
  std::string name;
  std::int32_t group = 0;
  std::int32_t sampleType = 0;  // 0: the driver's sample type
  bool active = true;
};

// What a fixture file says about one simulated driver.
struct SimulatedDriverConfig {
  std::string name;
  std::vector<SimulatedChannel> inputs;
  std::vector<SimulatedChannel> outputs;
  std::int32_t minBuffer = 64;
  std::int32_t maxBuffer = 2048;
  std::int32_t preferredBuffer = 256;
  std::int32_t granularity = -1;
  std::vector<double> sampleRates = {44100.0, 48000.0};
  double sampleRate = 48000.0;    // the rate the device runs at when loaded
  bool reportsSampleRate = true;  // false: getSampleRate answers an error
  std::int32_t sampleType = kSampleInt32LSB;
  std::int32_t failAtCall = 0;  // 1-based call into the driver that answers an error; 0: none
  std::vector<SimulatedMessage> messages;
  bool realTime = true;         // false: switch buffers as fast as the host takes them
  std::int64_t maxBuffers = 0;  // fast clock only: stop switching after this many (0: no limit)
  std::string recordPath;       // output written here as WAV; "<recordPath>.clock" beside it holds one
                                // "<frame> <CLOCK_REALTIME ns>" line per clock start
  std::string playPath;         // input read from this WAV
};

// Parses a fixture (JSON text); relative paths are taken from `baseDir`.
bool parseSimulatedDriverConfig(const std::string& text, const std::string& baseDir, SimulatedDriverConfig& out,
                                std::string& error);
bool loadSimulatedDriverConfig(const std::string& path, SimulatedDriverConfig& out, std::string& error);

// What the simulated drivers of this process did, for tests and benchmarks.
struct SimulatedDriverStats {
  std::int64_t buffers = 0;
  std::int64_t deadlineMisses = 0;
  std::int64_t maxLatenessNs = 0;
  std::int32_t lastMessageAnswer = -1;
  std::int64_t messagesSent = 0;
  int liveDrivers = 0;
};
SimulatedDriverStats simulatedDriverStats();
void resetSimulatedDriverStats();
// Names of the calls the most recently created simulated driver received, in order.
std::vector<std::string> simulatedCallTrace();

// A driver without hardware: a clock thread alternates the two half-buffers at
// the configured rate, records what the host writes (off the clock thread) and
// feeds a WAV as input.
class SimulatedDriver final : public AsioDriver {
 public:
  explicit SimulatedDriver(SimulatedDriverConfig config);
  ~SimulatedDriver() override;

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
  struct Channel {
    bool isInput = false;
    std::int32_t number = 0;
    std::int32_t sampleType = 0;
    std::vector<std::int32_t> halves[2];  // 4-byte samples of either type
  };

  bool fails(const char* call);
  bool accepts(double rate) const;
  std::int32_t channelType(const SimulatedChannel& c) const;
  void clockLoop();
  void fillInput(int half);
  void recordOutput(int half);
  void noteClockStart();
  void sendDueMessages(std::int64_t buffersDone);

  SimulatedDriverConfig config_;
  double rate_ = 48000.0;
  std::int32_t callCount_ = 0;
  bool initialized_ = false;
  std::vector<Channel> channels_;
  std::int32_t bufferSize_ = 0;
  AsioCallbacks callbacks_{};
  bool buffersCreated_ = false;

  WavData input_;
  std::size_t inputFrame_ = 0;
  WavRecorder recorder_;
  std::vector<std::int32_t> recordScratch_;
  std::uint64_t recordedFrames_ = 0;  // frames handed to the recorder since it opened
  std::size_t nextMessage_ = 0;

  std::atomic<bool> running_{false};
  std::thread clock_;
};

}  // namespace VELMOR::ASIO
