/*
 * Hands out audio devices on top of PortAudio, or a null context when that kind is asked for. A
 * context stands for one successful library initialisation, so it must outlive the devices it
 * creates. Listing and opening share one identity built from names: enumerate returns ids, and
 * createDevice searches the current device list for them again. Once started, a stream calls back
 * with the device object as its user data, and the device passes the sample buffers on to the
 * configured callback.
 */
#include <portaudio.h>

#include <cstring>

#include "AudioLib.h"

namespace VELMOR::AUDIOLIB {

std::unique_ptr<Context> createNullContext();

namespace {

// PortAudio numbers devices by position only; the record names the host API and
// the device, which stays the same across runs while the device is present.
DeviceId idFor(PaDeviceIndex index) {
  DeviceId id;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (info == nullptr) return id;
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
  std::string text = std::string(api && api->name ? api->name : "") + '\n' + (info->name ? info->name : "");
  // At most all but the last byte is filled, so a long text is cut, and the id of a device with no
  // info stays as constructed.
  std::memcpy(id.bytes, text.data(), std::min(text.size(), sizeof id.bytes - 1));
  return id;
}

// A null id means the system default. Otherwise the first device with the id and at least one
// channel in the wanted direction wins. A negative count, PortAudio's error result, skips the loop
// and also gives paNoDevice.
PaDeviceIndex findDevice(const DeviceId* id, bool capture) {
  if (id == nullptr) return capture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr) continue;
    if ((capture ? info->maxInputChannels : info->maxOutputChannels) > 0 && idFor(i) == *id) return i;
  }
  return paNoDevice;
}

class PortAudioDevice final : public Device {
 public:
  PortAudioDevice(PaStream* stream, const DeviceConfig& config) : stream_(stream), config_(config) {}
  ~PortAudioDevice() override {
    // The stream is null when opening it failed in createDevice; there is nothing to close then.
    if (stream_ == nullptr) return;
    stop();
    Pa_CloseStream(stream_);
  }
  bool start() override { return Pa_StartStream(stream_) == paNoError; }
  void stop() override {
    // Only 1 means active; 0 and negative error codes are passed over, so stopping an idle stream
    // does nothing.
    if (Pa_IsStreamActive(stream_) == 1) Pa_StopStream(stream_);
  }
  static int onData(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* self) {
    auto* d = static_cast<PortAudioDevice*>(self);
    // The casts hold because the stream is opened with paFloat32 and without the non-interleaved
    // flag: each direction is one buffer of interleaved floats.
    d->config_.callback(d->config_.user, static_cast<float*>(output), static_cast<const float*>(input),
                        static_cast<std::uint32_t>(frames));
    return paContinue;
  }
  PaStream* stream_;
  DeviceConfig config_;
};

class PortAudioContext final : public Context {
 public:
  ~PortAudioContext() override { Pa_Terminate(); }
  bool enumerate(std::vector<DeviceDesc>& playback, std::vector<DeviceDesc>& capture) override {
    playback.clear();
    capture.clear();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // Both lists are already empty here, so a failure leaves no stale entries. A count of 0 is a
    // success with empty lists.
    if (count < 0) return false;
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info == nullptr) continue;
      // A device with channels in both directions goes into both lists under the same id.
      if (info->maxInputChannels > 0) {
        capture.push_back({idFor(i), info->name, i == Pa_GetDefaultInputDevice(), info->maxInputChannels});
      }
      if (info->maxOutputChannels > 0) {
        playback.push_back({idFor(i), info->name, i == Pa_GetDefaultOutputDevice(), info->maxOutputChannels});
      }
    }
    return true;
  }
  std::unique_ptr<Device> createDevice(const DeviceConfig& config) override {
    if (config.callback == nullptr) return nullptr;
    const PaDeviceIndex in = findDevice(config.capture, true);
    const PaDeviceIndex out = findDevice(config.playback, false);
    // Streams are full duplex: without a device for either side, none is opened.
    if (in == paNoDevice || out == paNoDevice) return nullptr;
    PaStreamParameters inParams{in, config.captureChannels, paFloat32, Pa_GetDeviceInfo(in)->defaultLowInputLatency,
                                nullptr};
    PaStreamParameters outParams{out, config.playbackChannels, paFloat32,
                                 Pa_GetDeviceInfo(out)->defaultLowOutputLatency, nullptr};
    // The device exists before the stream because its address is the callback's user data. It
    // stays on the heap at that address when ownership moves to the caller.
    auto device = std::unique_ptr<PortAudioDevice>(new PortAudioDevice(nullptr, config));
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &inParams, &outParams, config.sampleRate, config.periodFrames, paNoFlag,
                      &PortAudioDevice::onData, device.get()) != paNoError) {
      return nullptr;
    }
    device->stream_ = stream;
    return device;
  }
};

}  // namespace

std::unique_ptr<Context> createContext(ContextKind kind) {
  if (kind == ContextKind::Null) return createNullContext();
  // A failed initialisation must not be paired with Pa_Terminate, so no context is built whose
  // destructor would call it.
  if (Pa_Initialize() != paNoError) return nullptr;
  return std::make_unique<PortAudioContext>();
}

}  // namespace VELMOR::AUDIOLIB
