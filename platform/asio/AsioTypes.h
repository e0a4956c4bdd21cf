#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The ASIO-style driver host of this platform: the records, codes and callbacks
// that pass between a host and a driver. Our own declarations, shaped by what
// the engine's ASIO backend calls.
namespace VELMOR::ASIO {

using AsioError = std::int32_t;
using AsioBool = std::int32_t;

// Result codes; 0 is success.
enum : AsioError {
  kAseOk = 0,
  kAseSuccess = 0x3f4847a0,  // answer to a future call that is understood
  kAseNotPresent = -1000,
  kAseHwMalfunction = -999,
  kAseInvalidParameter = -998,
  kAseInvalidMode = -997,
  kAseSpNotAdvancing = -996,
  kAseNoClock = -995,
  kAseNoMemory = -994,
};

// Sample types the host streams.
enum : std::int32_t { kSampleInt32LSB = 18, kSampleFloat32LSB = 19 };

// asioMessage selectors.
enum : std::int32_t {
  kSelectorSupported = 1,
  kEngineVersion = 2,
  kResetRequest = 3,
  kBufferSizeChange = 4,
  kResyncRequest = 5,
  kLatenciesChanged = 6,
  kSupportsTimeInfo = 7,
  kSupportsTimeCode = 8,
};

constexpr int kNameLength = 32;

struct AsioDriverInfo {
  std::int32_t asioVersion = 0;    // set by the host
  std::int32_t driverVersion = 0;  // set by the driver
  char name[kNameLength] = {};
  char errorMessage[124] = {};
  void* sysRef = nullptr;
};

struct AsioChannelInfo {
  std::int32_t channel = 0;  // set by the host
  AsioBool isInput = 0;      // set by the host
  AsioBool isActive = 0;
  std::int32_t channelGroup = 0;
  std::int32_t type = 0;
  char name[kNameLength] = {};
};

struct AsioBufferInfo {
  AsioBool isInput = 0;
  std::int32_t channelNum = 0;
  void* buffers[2] = {nullptr, nullptr};  // filled by the driver
};

struct AsioTime {
  double samplePosition = 0.0;
  double systemTime = 0.0;
  double sampleRate = 0.0;
  std::uint32_t flags = 0;
};

struct AsioCallbacks {
  void (*bufferSwitch)(std::int32_t doubleBufferIndex, AsioBool directProcess) = nullptr;
  void (*sampleRateDidChange)(double sampleRate) = nullptr;
  std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt) = nullptr;
  AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, std::int32_t doubleBufferIndex, AsioBool directProcess) = nullptr;
};

// One device a driver can play on or record from, for a driver that offers a
// choice of devices (our extension; a real ASIO driver is one device).
struct AsioDeviceInfo {
  std::string name;
  std::int32_t inputChannels = 0;
  std::int32_t outputChannels = 0;
  bool isDefaultInput = false;
  bool isDefaultOutput = false;
};

// One driver. The host holds at most one current driver per process.
class AsioDriver {
 public:
  virtual ~AsioDriver() = default;
  virtual AsioError init(AsioDriverInfo& info) = 0;
  virtual AsioError getChannels(std::int32_t& inputs, std::int32_t& outputs) = 0;
  virtual AsioError getBufferSize(std::int32_t& minSize, std::int32_t& maxSize, std::int32_t& preferredSize,
                                  std::int32_t& granularity) = 0;
  virtual AsioError canSampleRate(double rate) = 0;
  virtual AsioError getSampleRate(double& rate) = 0;
  virtual AsioError setSampleRate(double rate) = 0;
  virtual AsioError getChannelInfo(AsioChannelInfo& info) = 0;
  virtual AsioError createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                                  const AsioCallbacks* callbacks) = 0;
  virtual AsioError disposeBuffers() = 0;
  virtual AsioError start() = 0;
  virtual AsioError stop() = 0;
  // Why the last failing call failed, in words (empty when the driver has none).
  virtual std::string lastError() const { return {}; }
  // The devices to use, by name, given before init; empty names the system's
  // default. A driver without a choice of devices ignores it.
  virtual void chooseDevices(const std::string& output, const std::string& input) {
    (void)output;
    (void)input;
  }
  // After init: the devices it could use, and what became of the choice (a
  // named device that is missing, say), in words. Empty without a choice.
  virtual std::vector<AsioDeviceInfo> devices() const { return {}; }
  virtual std::vector<std::string> deviceNotes() const { return {}; }
};

}  // namespace VELMOR::ASIO
