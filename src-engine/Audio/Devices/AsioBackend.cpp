#include "AsioBackend.h"

namespace AUDIO_PROCESSING {

AsioBackend::AsioBackend() = default;

AsioBackend::~AsioBackend() { shutdown(); }

bool AsioBackend::initialize() {
  initialized_ = true;
  return true;
}

void AsioBackend::shutdown() {
  close();
  initialized_ = false;
}

std::vector<DeviceInfo> AsioBackend::listInputDevices() {
  std::vector<DeviceInfo> devices;
  for (const auto& name : driverNames_) devices.push_back(DeviceInfo{name, name, false, 0, 0});
  return devices;
}

std::vector<DeviceInfo> AsioBackend::listOutputDevices() { return listInputDevices(); }

bool AsioBackend::open(const StreamConfig& config, StreamClientIface*) {
  if (!initialized_ || open_ || config.asioDriverName.empty()) return false;
  // A driver can only be opened through the driver host, which this build lacks:
  // no driver is listed, so whatever name is asked for is not installed.
  return false;
}

void AsioBackend::close() {
  stop();
  open_ = false;
}

bool AsioBackend::start() {
  if (!open_ || started_) return false;
  started_ = true;
  return true;
}

void AsioBackend::stop() { started_ = false; }

}  // namespace AUDIO_PROCESSING
