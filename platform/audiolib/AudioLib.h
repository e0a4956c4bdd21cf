#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The audio library layer: system devices, enumerated and opened as one
// full-duplex stream of interleaved 32-bit float frames with a data callback.
// Implementations: PortAudio (the system's devices) and a null device for tests.
namespace VELMOR::AUDIOLIB {

// A device's identity as a fixed 256-byte record.
struct DeviceId {
  unsigned char bytes[256] = {};
  bool operator==(const DeviceId&) const = default;
};

struct DeviceDesc {
  DeviceId id;
  std::string name;
  bool isDefault = false;
  int maxChannels = 0;  // the largest native channel count, 0 when it lists none
};

// Called on the library's device thread with `frames` interleaved frames.
using DataCallback = void (*)(void* user, float* output, const float* input, std::uint32_t frames);

struct DeviceConfig {
  int sampleRate = 48000;
  std::uint32_t periodFrames = 64;
  int captureChannels = 1;
  int playbackChannels = 2;
  const DeviceId* capture = nullptr;   // nullptr: the default capture device
  const DeviceId* playback = nullptr;  // nullptr: the default playback device
  DataCallback callback = nullptr;
  void* user = nullptr;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual bool start() = 0;
  // Returns once the device thread no longer runs the callback.
  virtual void stop() = 0;
};

class Context {
 public:
  virtual ~Context() = default;
  virtual bool enumerate(std::vector<DeviceDesc>& playback, std::vector<DeviceDesc>& capture) = 0;
  virtual std::unique_ptr<Device> createDevice(const DeviceConfig& config) = 0;
};

enum class ContextKind { System, Null };
// Nothing when the library cannot be initialised.
std::unique_ptr<Context> createContext(ContextKind kind);

// The null device: one capture and one playback device of 4 channels each. Its
// capture channel c carries the constant (c + 1) / 10; what the callback wrote
// last is kept for tests.
struct NullDeviceSnapshot {
  std::uint64_t callbacks = 0;
  std::uint32_t frames = 0;
  int playbackChannels = 0;
  std::vector<float> lastOutput;
};
NullDeviceSnapshot nullDeviceSnapshot();
inline constexpr int kNullDeviceChannels = 4;

}  // namespace VELMOR::AUDIOLIB
