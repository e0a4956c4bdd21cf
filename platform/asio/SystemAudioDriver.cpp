#include "SystemAudioDriver.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "LeftBehind.h"
#include "SystemAudioLimits.h"

namespace VELMOR::ASIO {
namespace {

namespace LIMITS = SYSTEM_AUDIO;

// Set for good once a PortAudio call did not return in time; names that call.
std::atomic<const char*> gBlockedIn{nullptr};

int deviceOpenWaitMs() {
  static const int wait = [] {
    const char* text = std::getenv(LIMITS::kDeviceOpenWaitEnv);
    if (text == nullptr || *text < '1' || *text > '9') return LIMITS::kDeviceOpenWaitMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms <= 600000 ? static_cast<int>(ms) : LIMITS::kDeviceOpenWaitMs;
  }();
  return wait;
}

std::string blockedText() {
  const char* call = gBlockedIn.load(std::memory_order_acquire);
  return std::string("system audio is blocked: PortAudio did not return from ") + (call != nullptr ? call : "a call") +
         " within " + std::to_string(deviceOpenWaitMs()) +
         " ms (an ALSA device that blocks in its open, such as a file plug-in writing to a FIFO nobody reads); "
         "restart the engine to use System audio again";
}

// Runs a PortAudio call that may open a device on a helper thread and waits
// for it a limited time. None when it did not answer: the helper stays in the
// call, holding PortAudio's state, so nothing calls PortAudio again.
template <typename Result, typename Call>
std::optional<Result> withinDeadline(const char* what, Call call) {
  if (gBlockedIn.load(std::memory_order_acquire) != nullptr) return std::nullopt;
  auto state = std::make_shared<std::promise<Result>>();
  std::future<Result> answer = state->get_future();
  try {
    std::thread([state, call]() mutable { state->set_value(call()); }).detach();
  } catch (const std::system_error&) {
    return call();  // no thread to spare: the call runs here, unbounded
  }
  if (answer.wait_for(std::chrono::milliseconds(deviceOpenWaitMs())) != std::future_status::ready) {
    const char* none = nullptr;
    gBlockedIn.compare_exchange_strong(none, what, std::memory_order_acq_rel);
    return std::nullopt;
  }
  return answer.get();
}

// ALSA and libjack write their probing (missing cards, no JACK server) to the
// process's stderr; none of it is news to the user of the engine.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

int paCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* link) {
  SystemAudioDriver* d = static_cast<SystemAudioDriver::StreamLink*>(link)->driver.load(std::memory_order_acquire);
  if (d == nullptr) return paAbort;
  d->onDeviceData(static_cast<const float*>(input), static_cast<float*>(output), frames);
  return paContinue;
}

void paFinished(void* link) {
  SystemAudioDriver* d = static_cast<SystemAudioDriver::StreamLink*>(link)->driver.load(std::memory_order_acquire);
  if (d != nullptr) d->onStreamFinished();
}

// Aborts the stream on a helper thread and waits for it a limited time.
bool abortWithin(PaStream* stream, std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([stream, done] {
    Pa_AbortStream(stream);
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

std::string deviceName(PaDeviceIndex index) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  return info != nullptr && info->name != nullptr ? info->name : "";
}

std::int32_t powerOfTwoAtLeast(double frames) {
  std::int32_t size = LIMITS::kMinBuffer;
  while (static_cast<double>(size) < frames && size < LIMITS::kMaxBuffer) size *= 2;
  return size;
}

bool blocked() { return gBlockedIn.load(std::memory_order_acquire) != nullptr; }

}  // namespace

bool systemAudioLeftThreadBehind() { return blocked(); }

SystemAudioDriver::~SystemAudioDriver() {
  stop();
  closeStream();
  if (paReady_ && !abandoned_ && !blocked()) Pa_Terminate();
}

AsioError SystemAudioDriver::fail(AsioError code, const std::string& text) {
  lastError_ = text;
  return code;
}

std::string SystemAudioDriver::lastError() const {
  if (gone_.load(std::memory_order_acquire)) {
    const char* why = goneWhy_.load(std::memory_order_acquire);
    return outputName_ + ": " + (why != nullptr ? why : "the device is gone");
  }
  return lastError_;
}

AsioError SystemAudioDriver::init(AsioDriverInfo& info) {
  if (blocked()) {
    fail(kAseNotPresent, blockedText());
    std::memset(info.errorMessage, 0, sizeof info.errorMessage);
    std::strncpy(info.errorMessage, lastError_.c_str(), sizeof info.errorMessage - 1);
    return kAseNotPresent;
  }
  if (paReady_) return kAseOk;
  snd_lib_error_set_handler(&quietAlsa);
  jack_set_error_function(&quietJack);
  jack_set_info_function(&quietJack);
  AsioError result = kAseOk;
  // PortAudio 19.6 aborts the process while listing ALSA devices when ALSA's
  // configuration defines no PCM at all (a missing or empty ALSA_CONFIG_PATH).
  snd_config_t* pcms = nullptr;
  if (snd_config_update() < 0 || snd_config == nullptr || snd_config_search(snd_config, "pcm", &pcms) < 0) {
    result = fail(kAseNotPresent, "no audio output device: ALSA's configuration defines no PCM device");
  } else if (const std::optional<PaError> started =
                 withinDeadline<PaError>("Pa_Initialize", [] { return Pa_Initialize(); });
             !started) {
    result = fail(kAseNotPresent, blockedText());
  } else if (const PaError error = *started; error != paNoError) {
    result = fail(kAseNotPresent, std::string("system audio is not available: PortAudio did not start (") +
                                      Pa_GetErrorText(error) + ")");
  } else {
    paReady_ = true;
    if (!pickDevices()) {
      Pa_Terminate();
      paReady_ = false;
      result = kAseNotPresent;
    }
  }
  if (result != kAseOk) {
    std::memset(info.errorMessage, 0, sizeof info.errorMessage);
    std::strncpy(info.errorMessage, lastError_.c_str(), sizeof info.errorMessage - 1);
    return result;
  }
  info.driverVersion = 1;
  return kAseOk;
}

void SystemAudioDriver::chooseDevices(const std::string& output, const std::string& input) {
  wantedOutput_ = output;
  wantedInput_ = input;
}

bool SystemAudioDriver::pickDevices() {
  devices_.clear();
  notes_.clear();
  const PaHostApiIndex apiIndex = Pa_GetDefaultHostApi();
  const PaHostApiInfo* api = apiIndex < 0 ? nullptr : Pa_GetHostApiInfo(apiIndex);
  const std::string apiName = api != nullptr && api->name != nullptr ? api->name : "none";
  PaDeviceIndex out = paNoDevice;
  PaDeviceIndex in = paNoDevice;
  PaDeviceIndex namedOut = paNoDevice;
  PaDeviceIndex namedIn = paNoDevice;
  for (int i = 0; api != nullptr && i < api->deviceCount; ++i) {
    const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(apiIndex, i);
    const PaDeviceInfo* device = index < 0 ? nullptr : Pa_GetDeviceInfo(index);
    if (device == nullptr || device->name == nullptr) continue;
    AsioDeviceInfo entry;
    entry.name = device->name;
    entry.inputChannels = std::clamp(device->maxInputChannels, 0, LIMITS::kMaxChannels);
    entry.outputChannels = std::clamp(device->maxOutputChannels, 0, LIMITS::kMaxChannels);
    entry.isDefaultInput = index == api->defaultInputDevice && entry.inputChannels > 0;
    entry.isDefaultOutput = index == api->defaultOutputDevice && entry.outputChannels > 0;
    if (entry.inputChannels == 0 && entry.outputChannels == 0) continue;
    if (entry.isDefaultOutput) out = index;
    if (entry.isDefaultInput) in = index;
    // The first of equal names wins, as it is the one listed first.
    if (namedOut == paNoDevice && entry.outputChannels > 0 && entry.name == wantedOutput_) namedOut = index;
    if (namedIn == paNoDevice && entry.inputChannels > 0 && entry.name == wantedInput_) namedIn = index;
    devices_.push_back(std::move(entry));
  }
  if (!wantedOutput_.empty()) {
    if (namedOut != paNoDevice) {
      out = namedOut;
    } else if (out != paNoDevice) {
      notes_.push_back("no output device is named \"" + wantedOutput_ + "\": the default output device \"" +
                       deviceName(out) + "\" plays instead");
    }
  }
  if (out == paNoDevice) {
    fail(kAseNotPresent,
         (wantedOutput_.empty() ? std::string() : "no output device is named \"" + wantedOutput_ + "\", and ") +
             "no audio output device: PortAudio's default host API (" + apiName + ") has no default output device");
    return false;
  }
  if (!wantedInput_.empty()) {
    if (namedIn != paNoDevice) {
      in = namedIn;
    } else if (in != paNoDevice) {
      notes_.push_back("no input device is named \"" + wantedInput_ + "\": the default input device \"" +
                       deviceName(in) + "\" records instead");
    } else {
      notes_.push_back("no input device is named \"" + wantedInput_ +
                       "\", and there is no default input device: nothing is recorded");
    }
  }
  const PaDeviceInfo* outInfo = Pa_GetDeviceInfo(out);
  outputDevice_ = out;
  outputName_ = deviceName(out);
  outputChannels_ = std::min(outInfo->maxOutputChannels, LIMITS::kMaxChannels);
  outputLatency_ = outInfo->defaultLowOutputLatency;
  rate_ = outInfo->defaultSampleRate > 0 ? outInfo->defaultSampleRate : 48000.0;
  if (const PaDeviceInfo* inInfo = in == paNoDevice ? nullptr : Pa_GetDeviceInfo(in); inInfo != nullptr) {
    inputDevice_ = in;
    inputName_ = deviceName(in);
    inputChannels_ = std::min(inInfo->maxInputChannels, LIMITS::kMaxChannels);
    inputLatency_ = inInfo->defaultLowInputLatency;
  }
  return true;
}

AsioError SystemAudioDriver::getChannels(std::int32_t& inputs, std::int32_t& outputs) {
  if (blocked()) return fail(kAseNotPresent, blockedText());
  if (!paReady_ || gone_) return kAseNotPresent;
  inputs = inputChannels_;
  outputs = outputChannels_;
  return kAseOk;
}

AsioError SystemAudioDriver::getBufferSize(std::int32_t& minSize, std::int32_t& maxSize, std::int32_t& preferredSize,
                                           std::int32_t& granularity) {
  if (!paReady_ || gone_) return kAseNotPresent;
  minSize = LIMITS::kMinBuffer;
  maxSize = LIMITS::kMaxBuffer;
  // The smallest power of two that covers PortAudio's low-latency suggestion.
  preferredSize = powerOfTwoAtLeast(outputLatency_ * rate_);
  granularity = -1;
  return kAseOk;
}

AsioError SystemAudioDriver::canSampleRate(double rate) {
  if (!paReady_ || gone_) return kAseNotPresent;
  if (!(rate > 0.0)) return kAseNoClock;
  // Each check sets up the device in full (ALSA allocates its buffer), so every
  // rate is asked once per load.
  for (const auto& [known, supported] : rateAnswers_) {
    if (std::fabs(known - rate) < 0.5) return supported ? kAseOk : kAseNoClock;
  }
  const PaStreamParameters out{outputDevice_, std::min<std::int32_t>(outputChannels_, 2), paFloat32, outputLatency_,
                               nullptr};
  // The check opens the device.
  const std::optional<PaError> answer = withinDeadline<PaError>(
      "Pa_IsFormatSupported", [out, rate] { return Pa_IsFormatSupported(nullptr, &out, rate); });
  if (!answer) return fail(kAseNotPresent, blockedText());
  const bool supported = *answer == paFormatIsSupported;
  rateAnswers_.emplace_back(rate, supported);
  return supported ? kAseOk : kAseNoClock;
}

AsioError SystemAudioDriver::getSampleRate(double& rate) {
  if (!paReady_ || gone_) return kAseNotPresent;
  rate = rate_;
  return kAseOk;
}

AsioError SystemAudioDriver::setSampleRate(double rate) {
  if (stream_ != nullptr) return std::fabs(rate - rate_) < 0.5 ? kAseOk : kAseInvalidMode;
  const AsioError verdict = canSampleRate(rate);
  if (verdict == kAseOk) rate_ = rate;
  return verdict;
}

AsioError SystemAudioDriver::getChannelInfo(AsioChannelInfo& info) {
  if (!paReady_) return kAseNotPresent;
  const std::int32_t count = info.isInput ? inputChannels_ : outputChannels_;
  if (info.channel < 0 || info.channel >= count) return kAseInvalidParameter;
  // A long device name ("HDA Intel PCH: ALC892 Analog (hw:0,0)") is cut before the channel's
  // number, which must survive the record's 31 characters to tell the channels apart.
  const std::string number = " " + std::to_string(info.channel + 1);
  const std::string name =
      (info.isInput ? inputName_ : outputName_).substr(0, sizeof info.name - 1 - number.size()) + number;
  info.isActive = 1;
  info.channelGroup = 0;
  info.type = kSampleFloat32LSB;
  std::memset(info.name, 0, sizeof info.name);
  std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
  return kAseOk;
}

AsioError SystemAudioDriver::createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                                           const AsioCallbacks* callbacks) {
  if (blocked()) return fail(kAseNotPresent, blockedText());
  if (!paReady_ || gone_) return kAseNotPresent;
  if (stream_ != nullptr || running_) return kAseInvalidMode;
  if (bufferSize < LIMITS::kMinBuffer || bufferSize > LIMITS::kMaxBuffer) return kAseInvalidMode;
  if (count < 1) return kAseInvalidParameter;
  int inputs = 0;
  int outputs = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const bool isInput = infos[i].isInput != 0;
    const std::int32_t n = infos[i].channelNum;
    if (n < 0 || n >= (isInput ? inputChannels_ : outputChannels_)) return kAseInvalidParameter;
    int& highest = isInput ? inputs : outputs;
    highest = std::max(highest, n + 1);
  }
  // The device always gets an output stream; the engine never opens one without outputs.
  if (outputs == 0) return kAseInvalidParameter;
  channels_.assign(static_cast<std::size_t>(count), Channel{});
  for (std::int32_t i = 0; i < count; ++i) {
    Channel& c = channels_[static_cast<std::size_t>(i)];
    c.isInput = infos[i].isInput != 0;
    c.number = infos[i].channelNum;
    for (auto& half : c.halves) half.assign(static_cast<std::size_t>(bufferSize), 0.0f);
    infos[i].buffers[0] = c.halves[0].data();
    infos[i].buffers[1] = c.halves[1].data();
  }
  streamInputs_ = inputs;
  streamOutputs_ = outputs;
  bufferSize_ = bufferSize;
  callbacks_ = *callbacks;
  regrouper_.prepare(bufferSize, streamInputs_, streamOutputs_, &SystemAudioDriver::renderBlock, this);

  const PaStreamParameters in{inputDevice_, inputs, paFloat32, inputLatency_, nullptr};
  const PaStreamParameters out{outputDevice_, outputs, paFloat32, outputLatency_, nullptr};
  const auto frames = static_cast<unsigned long>(bufferSize);
  auto link = std::make_unique<StreamLink>();
  link->driver.store(this, std::memory_order_release);
  // The open opens the devices; a device that blocks in it keeps the link (and
  // the call) for good, so the link is then never freed.
  const double rate = rate_;
  StreamLink* linkPointer = link.get();
  auto open = [rate, frames, linkPointer](const PaStreamParameters* input, PaStreamParameters output) {
    PaStream* opened = nullptr;
    const PaError error =
        Pa_OpenStream(&opened, input, &output, rate, frames, paClipOff | paDitherOff, &paCallback, linkPointer);
    return std::pair<PaError, PaStream*>{error, opened};
  };
  using Opened = std::pair<PaError, PaStream*>;
  std::optional<Opened> opened = withinDeadline<Opened>(
      "Pa_OpenStream", [open, in, out, inputs] { return open(inputs > 0 ? &in : nullptr, out); });
  if (opened && opened->first != paNoError && inputs > 0) {
    // An input on another card may not run at the output's rate or block size:
    // sound matters more than the input, which then reads silence.
    opened = withinDeadline<Opened>("Pa_OpenStream", [open, out] { return open(nullptr, out); });
    if (opened && opened->first == paNoError) {
      streamInputs_ = 0;
      regrouper_.prepare(bufferSize, 0, streamOutputs_, &SystemAudioDriver::renderBlock, this);
    }
  }
  if (!opened) {
    link->driver.store(nullptr, std::memory_order_release);
    leaveBehind(link.release());
    channels_.clear();
    callbacks_ = AsioCallbacks{};
    for (std::int32_t i = 0; i < count; ++i) infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
    return fail(kAseHwMalfunction, blockedText());
  }
  const PaError error = opened->first;
  PaStream* stream = opened->second;
  if (error != paNoError) {
    channels_.clear();
    callbacks_ = AsioCallbacks{};
    for (std::int32_t i = 0; i < count; ++i) infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
    return fail(kAseHwMalfunction, "cannot open " + outputName_ +
                                       (inputs > 0 && inputName_ != outputName_ ? " with " + inputName_ : "") + ": " +
                                       Pa_GetErrorText(error));
  }
  Pa_SetStreamFinishedCallback(stream, &paFinished);
  stream_ = stream;
  link_ = link.release();
  return kAseOk;
}

void SystemAudioDriver::closeStream() {
  if (stream_ != nullptr && !abandoned_) {
    Pa_CloseStream(static_cast<PaStream*>(stream_));
    delete link_;
  }
  stream_ = nullptr;
  link_ = nullptr;
  channels_.clear();
  callbacks_ = AsioCallbacks{};
}

AsioError SystemAudioDriver::disposeBuffers() {
  if (!paReady_) return kAseNotPresent;
  if (stream_ == nullptr) return kAseInvalidMode;
  stop();
  closeStream();
  return kAseOk;
}

AsioError SystemAudioDriver::start() {
  if (blocked()) return fail(kAseNotPresent, blockedText());
  if (!paReady_ || gone_) return kAseNotPresent;
  if (stream_ == nullptr || running_) return kAseInvalidMode;
  half_ = 0;
  regrouper_.prepare(bufferSize_, streamInputs_, streamOutputs_, &SystemAudioDriver::renderBlock, this);
  running_ = true;
  PaStream* stream = static_cast<PaStream*>(stream_);
  const std::optional<PaError> started =
      withinDeadline<PaError>("Pa_StartStream", [stream] { return Pa_StartStream(stream); });
  if (!started) {
    running_ = false;
    abandonStream();
    return fail(kAseHwMalfunction, blockedText());
  }
  if (const PaError error = *started; error != paNoError) {
    running_ = false;
    return fail(kAseHwMalfunction, std::string("cannot start ") + outputName_ + ": " + Pa_GetErrorText(error));
  }
  {
    std::lock_guard lock(watchMutex_);
    watchQuit_ = false;
  }
  watch_ = std::thread([this] { watchLoop(); });
  return kAseOk;
}

AsioError SystemAudioDriver::startWithoutDevice() {
  if (stream_ == nullptr || running_) return kAseInvalidMode;
  half_ = 0;
  regrouper_.prepare(bufferSize_, streamInputs_, streamOutputs_, &SystemAudioDriver::renderBlock, this);
  running_ = true;
  return kAseOk;
}

void SystemAudioDriver::stopWatch() {
  {
    std::lock_guard lock(watchMutex_);
    watchQuit_ = true;
  }
  watchWake_.notify_all();
  if (watch_.joinable()) watch_.join();
}

AsioError SystemAudioDriver::stop() {
  running_ = false;
  stopWatch();
  if (stream_ == nullptr || abandoned_) return kAseOk;
  auto* stream = static_cast<PaStream*>(stream_);
  if (Pa_IsStreamStopped(stream) == 0) {
    // Abort, not stop: nothing queued needs to drain. A device that hangs may
    // never let go of PortAudio's thread; the control thread does not wait for it.
    stopping_ = true;
    if (!abortWithin(stream, std::chrono::milliseconds(LIMITS::kAbortWaitMs))) abandonStream();
    stopping_ = false;
  }
  return kAseOk;
}

void SystemAudioDriver::abandonStream() {
  // Never closed and its link never freed: PortAudio's thread may still wake up
  // in them. Callbacks through the emptied link end the stream.
  leaveBehind(link_)->driver.store(nullptr, std::memory_order_release);
  abandoned_ = true;
  goneWhy_ = "the device stopped answering";
  gone_ = true;
}

void SystemAudioDriver::onDeviceData(const float* input, float* output, std::size_t frames) {
  callbacksSeen_.fetch_add(1, std::memory_order_relaxed);
  regrouper_.process(input, output, frames);
}

void SystemAudioDriver::renderBlock(void* self, const float* input, float* output) {
  auto* d = static_cast<SystemAudioDriver*>(self);
  const auto frames = static_cast<std::size_t>(d->bufferSize_);
  const auto ins = static_cast<std::size_t>(d->streamInputs_);
  const auto outs = static_cast<std::size_t>(d->streamOutputs_);
  const int h = d->half_;
  const bool live = d->running_.load(std::memory_order_acquire) && d->callbacks_.bufferSwitch != nullptr;
  std::memset(output, 0, sizeof(float) * frames * outs);
  if (!live) return;
  for (Channel& c : d->channels_) {
    if (!c.isInput) continue;
    float* to = c.halves[h].data();
    const auto n = static_cast<std::size_t>(c.number);
    if (input == nullptr)
      std::fill_n(to, frames, 0.0f);
    else
      for (std::size_t i = 0; i < frames; ++i) to[i] = input[i * ins + n];
  }
  d->callbacks_.bufferSwitch(h, 1);
  for (const Channel& c : d->channels_) {
    if (c.isInput) continue;
    const float* from = c.halves[h].data();
    const auto n = static_cast<std::size_t>(c.number);
    for (std::size_t i = 0; i < frames; ++i) output[i * outs + n] = from[i];
  }
  d->half_ = h ^ 1;
  d->switched_.fetch_add(1, std::memory_order_relaxed);
}

void SystemAudioDriver::onStreamFinished() {
  if (stopping_.load(std::memory_order_acquire) || !running_.load(std::memory_order_acquire)) return;
  deviceGone("the stream ended on a device error");
}

void SystemAudioDriver::deviceGone(const char* why) {
  goneWhy_ = why;
  if (gone_.exchange(true)) return;
  running_ = false;
  if (auto* message = callbacks_.asioMessage) message(kResetRequest, 0, nullptr, nullptr);
}

void SystemAudioDriver::watchLoop() {
  using namespace std::chrono;
  std::int64_t last = callbacksSeen_.load(std::memory_order_relaxed);
  auto quietSince = steady_clock::now();
  std::unique_lock lock(watchMutex_);
  while (!watchWake_.wait_for(lock, milliseconds(LIMITS::kWatchPeriodMs), [this] { return watchQuit_; })) {
    const std::int64_t now = callbacksSeen_.load(std::memory_order_relaxed);
    if (now != last) {
      last = now;
      quietSince = steady_clock::now();
    } else if (steady_clock::now() - quietSince >= milliseconds(LIMITS::kStallMs)) {
      deviceGone("the device stopped calling back");
      return;
    }
  }
}

}  // namespace VELMOR::ASIO
