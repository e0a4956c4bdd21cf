#include "Stream.h"

#include "AsioBackend.h"
#include "MiniaudioBackend.h"

namespace AUDIO_PROCESSING {

std::unique_ptr<DeviceBackendIface> createDeviceBackend(int kind) {
  if (kind == kAsioBackend) return std::make_unique<AsioBackend>();
  if (kind == kMiniaudioBackend) return std::make_unique<MiniaudioBackend>();
  return nullptr;
}

Stream::Stream(int backendKind) : backend_(createDeviceBackend(backendKind)) {}

bool Stream::initialize() { return backend_ && backend_->initialize(); }
void Stream::shutdown() {
  if (backend_) backend_->shutdown();
}
bool Stream::isInitialized() const { return backend_ && backend_->isInitialized(); }
bool Stream::isOpen() const { return backend_ && backend_->isOpen(); }
bool Stream::isStarted() const { return backend_ && backend_->isStarted(); }
std::vector<DeviceInfo> Stream::listInputDevices() {
  return backend_ ? backend_->listInputDevices() : std::vector<DeviceInfo>{};
}
std::vector<ChannelInfo> Stream::listInputChannels() {
  return backend_ ? backend_->listInputChannels() : std::vector<ChannelInfo>{};
}
std::vector<ChannelInfo> Stream::listOutputChannels() {
  return backend_ ? backend_->listOutputChannels() : std::vector<ChannelInfo>{};
}
bool Stream::open(const StreamConfig& config, StreamClientIface* client) {
  return backend_ && backend_->open(config, client);
}
void Stream::close() {
  if (backend_) backend_->close();
}
bool Stream::start() { return backend_ && backend_->start(); }
void Stream::stop() {
  if (backend_) backend_->stop();
}
std::int32_t Stream::sampleRate() const { return backend_ ? backend_->sampleRate() : 0; }
std::int32_t Stream::framesPerBuffer() const { return backend_ ? backend_->framesPerBuffer() : 0; }
std::string Stream::lastError() const { return backend_ ? backend_->lastError() : std::string(); }
std::string Stream::stallText() const { return backend_ ? backend_->stallText() : std::string(); }
std::vector<DeviceChoice> Stream::deviceChoices() const {
  return backend_ ? backend_->deviceChoices() : std::vector<DeviceChoice>{};
}
std::vector<std::string> Stream::openNotes() const {
  return backend_ ? backend_->openNotes() : std::vector<std::string>{};
}

}  // namespace AUDIO_PROCESSING
