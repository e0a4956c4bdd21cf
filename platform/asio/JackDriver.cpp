#include "JackDriver.h"

#include <jack/jack.h>

#include <cmath>
#include <cstring>

namespace VELMOR::ASIO {
namespace {

void quietError(const char*) {}

std::vector<std::string> physicalPorts(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> out;
  const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
  if (names == nullptr) return out;
  for (const char** p = names; *p != nullptr; ++p) out.emplace_back(*p);
  jack_free(names);
  return out;
}

}  // namespace

JackDriver::~JackDriver() {
  if (client_ == nullptr) return;
  if (active_) jack_deactivate(client_);
  unregisterPorts();
  jack_client_close(client_);
}

AsioError JackDriver::init(AsioDriverInfo& info) {
  if (client_ != nullptr) return kAseOk;
  jack_set_error_function(quietError);
  jack_set_info_function(quietError);
  jack_status_t status{};
  client_ = jack_client_open("velmor", JackNoStartServer, &status);
  if (client_ == nullptr) {
    std::strncpy(info.errorMessage, "no JACK server is running", sizeof info.errorMessage - 1);
    return kAseNotPresent;
  }
  rate_ = jack_get_sample_rate(client_);
  jack_set_process_callback(client_, &JackDriver::onProcess, this);
  jack_set_buffer_size_callback(client_, &JackDriver::onBufferSize, this);
  jack_set_sample_rate_callback(client_, &JackDriver::onSampleRate, this);
  jack_on_shutdown(client_, &JackDriver::onShutdown, this);
  capturePorts_ = physicalPorts(client_, JackPortIsOutput);
  playbackPorts_ = physicalPorts(client_, JackPortIsInput);
  info.driverVersion = 1;
  return kAseOk;
}

AsioError JackDriver::getChannels(std::int32_t& inputs, std::int32_t& outputs) {
  if (client_ == nullptr || serverGone_) return kAseNotPresent;
  inputs = static_cast<std::int32_t>(capturePorts_.size());
  outputs = static_cast<std::int32_t>(playbackPorts_.size());
  return kAseOk;
}

AsioError JackDriver::getBufferSize(std::int32_t& minSize, std::int32_t& maxSize, std::int32_t& preferredSize,
                                    std::int32_t& granularity) {
  if (client_ == nullptr || serverGone_) return kAseNotPresent;
  const auto period = static_cast<std::int32_t>(jack_get_buffer_size(client_));
  minSize = maxSize = preferredSize = period;
  granularity = 0;
  return kAseOk;
}

AsioError JackDriver::canSampleRate(double rate) {
  if (client_ == nullptr || serverGone_) return kAseNotPresent;
  return std::fabs(rate - static_cast<double>(rate_.load())) < 0.5 ? kAseOk : kAseNoClock;
}

AsioError JackDriver::getSampleRate(double& rate) {
  if (client_ == nullptr || serverGone_) return kAseNotPresent;
  rate = static_cast<double>(rate_.load());
  return kAseOk;
}

AsioError JackDriver::setSampleRate(double rate) { return canSampleRate(rate); }

AsioError JackDriver::getChannelInfo(AsioChannelInfo& info) {
  if (client_ == nullptr) return kAseNotPresent;
  const auto& list = info.isInput ? capturePorts_ : playbackPorts_;
  if (info.channel < 0 || info.channel >= static_cast<std::int32_t>(list.size())) return kAseInvalidParameter;
  info.isActive = 1;
  info.channelGroup = 0;
  info.type = kSampleFloat32LSB;
  std::memset(info.name, 0, sizeof info.name);
  std::strncpy(info.name, list[static_cast<std::size_t>(info.channel)].c_str(), sizeof info.name - 1);
  return kAseOk;
}

AsioError JackDriver::createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                                    const AsioCallbacks* callbacks) {
  if (client_ == nullptr || serverGone_) return kAseNotPresent;
  if (!ports_.empty() || active_) return kAseInvalidMode;
  if (bufferSize != static_cast<std::int32_t>(jack_get_buffer_size(client_)) || count < 0) return kAseInvalidMode;
  ports_.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    Port& p = ports_[static_cast<std::size_t>(i)];
    p.isInput = infos[i].isInput != 0;
    p.number = infos[i].channelNum;
    const auto& list = p.isInput ? capturePorts_ : playbackPorts_;
    if (p.number < 0 || p.number >= static_cast<std::int32_t>(list.size())) {
      unregisterPorts();
      return kAseInvalidParameter;
    }
    const std::string name = (p.isInput ? "in_" : "out_") + std::to_string(p.number + 1);
    p.port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                p.isInput ? JackPortIsInput : JackPortIsOutput, 0);
    if (p.port == nullptr) {
      unregisterPorts();
      return kAseHwMalfunction;
    }
    for (auto& half : p.halves) half.assign(static_cast<std::size_t>(bufferSize), 0.0f);
    infos[i].buffers[0] = p.halves[0].data();
    infos[i].buffers[1] = p.halves[1].data();
  }
  bufferSize_ = bufferSize;
  callbacks_ = *callbacks;
  return kAseOk;
}

void JackDriver::unregisterPorts() {
  for (Port& p : ports_) {
    if (p.port != nullptr && client_ != nullptr) jack_port_unregister(client_, p.port);
  }
  ports_.clear();
}

AsioError JackDriver::disposeBuffers() {
  if (client_ == nullptr) return kAseNotPresent;
  if (active_) stop();
  unregisterPorts();
  callbacks_ = AsioCallbacks{};
  return kAseOk;
}

AsioError JackDriver::start() {
  if (client_ == nullptr || serverGone_) return kAseNotPresent;
  if (active_) return kAseInvalidMode;
  half_ = 0;
  running_ = true;
  if (jack_activate(client_) != 0) {
    running_ = false;
    return kAseHwMalfunction;
  }
  active_ = true;
  for (const Port& p : ports_) {
    const char* own = jack_port_name(p.port);
    const std::string& other = (p.isInput ? capturePorts_ : playbackPorts_)[static_cast<std::size_t>(p.number)];
    if (p.isInput)
      jack_connect(client_, other.c_str(), own);
    else
      jack_connect(client_, own, other.c_str());
  }
  return kAseOk;
}

AsioError JackDriver::stop() {
  if (client_ == nullptr) return kAseNotPresent;
  running_ = false;
  if (!active_) return kAseOk;
  active_ = false;
  if (serverGone_) return kAseOk;
  return jack_deactivate(client_) == 0 ? kAseOk : kAseHwMalfunction;
}

int JackDriver::onProcess(unsigned int frames, void* self) {
  auto* d = static_cast<JackDriver*>(self);
  const bool live = d->running_.load(std::memory_order_acquire) &&
                    static_cast<std::int32_t>(frames) == d->bufferSize_ && d->callbacks_.bufferSwitch != nullptr;
  const int h = d->half_;
  for (Port& p : d->ports_) {
    auto* buffer = static_cast<float*>(jack_port_get_buffer(p.port, frames));
    if (buffer == nullptr) continue;
    if (p.isInput && live) std::memcpy(p.halves[h].data(), buffer, sizeof(float) * frames);
  }
  if (live) d->callbacks_.bufferSwitch(h, 1);
  for (Port& p : d->ports_) {
    if (p.isInput) continue;
    auto* buffer = static_cast<float*>(jack_port_get_buffer(p.port, frames));
    if (buffer == nullptr) continue;
    if (live)
      std::memcpy(buffer, p.halves[h].data(), sizeof(float) * frames);
    else
      std::memset(buffer, 0, sizeof(float) * frames);
  }
  if (live) d->half_ = h ^ 1;
  return 0;
}

int JackDriver::onBufferSize(unsigned int frames, void* self) {
  auto* d = static_cast<JackDriver*>(self);
  if (d->bufferSize_ == 0 || static_cast<std::int32_t>(frames) == d->bufferSize_) return 0;
  // The period changed under us: offer the new size, and ask for a reset when
  // the host cannot take it in place. Until then the process callback plays silence.
  if (auto* message = d->callbacks_.asioMessage) {
    const bool taken = message(kSelectorSupported, kBufferSizeChange, nullptr, nullptr) != 0 &&
                       message(kBufferSizeChange, static_cast<std::int32_t>(frames), nullptr, nullptr) != 0;
    if (!taken) message(kResetRequest, 0, nullptr, nullptr);
  }
  return 0;
}

int JackDriver::onSampleRate(unsigned int rate, void* self) {
  auto* d = static_cast<JackDriver*>(self);
  const unsigned int before = d->rate_.exchange(rate);
  if (before != rate && d->callbacks_.sampleRateDidChange != nullptr) d->callbacks_.sampleRateDidChange(rate);
  return 0;
}

void JackDriver::onShutdown(void* self) {
  auto* d = static_cast<JackDriver*>(self);
  d->serverGone_ = true;
  d->running_ = false;
  if (auto* message = d->callbacks_.asioMessage) message(kResetRequest, 0, nullptr, nullptr);
}

}  // namespace VELMOR::ASIO
