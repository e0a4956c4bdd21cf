#include "AsioHost.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "JackDriver.h"
#include "LeftBehind.h"
#include "SimulatedDriver.h"
#include "SystemAudioDriver.h"

namespace VELMOR::ASIO {
namespace {

std::mutex& hostMutex() {
  static std::mutex m;
  return m;
}

// The current driver. Written under hostMutex by load/remove on the host's
// command path; the host functions run on that same path.
std::unique_ptr<AsioDriver>& current() {
  static std::unique_ptr<AsioDriver> driver;
  return driver;
}

std::vector<std::string>& problems() {
  static std::vector<std::string> list;
  return list;
}

std::vector<std::string> splitPaths(const char* text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ':')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

AsioDriverList::AsioDriverList() {
  // "System audio" first: with nothing saved the desktop opens the first driver,
  // and the system's own audio plays on any desktop, where JACK needs a server.
  entries_.push_back({kSystemAudioDriverName, [] { return std::unique_ptr<AsioDriver>(new SystemAudioDriver()); }});
  entries_.push_back({kJackDriverName, [] { return std::unique_ptr<AsioDriver>(new JackDriver()); }});
  std::vector<std::string> found;
  if (const char* env = std::getenv("VELMOR_ASIO_DRIVERS"); env != nullptr) {
    for (const std::string& path : splitPaths(env)) {
      SimulatedDriverConfig config;
      std::string error;
      if (!loadSimulatedDriverConfig(path, config, error)) {
        found.push_back(path + ": " + error);
        continue;
      }
      entries_.push_back({config.name, [config] { return std::unique_ptr<AsioDriver>(new SimulatedDriver(config)); }});
    }
  }
  std::lock_guard lock(hostMutex());
  problems() = std::move(found);
}

int AsioDriverList::getDriverNames(char (*names)[kNameLength], int maxCount) const {
  int count = 0;
  for (const Entry& e : entries_) {
    if (count >= maxCount) break;
    std::memset(names[count], 0, kNameLength);
    std::strncpy(names[count], e.name.c_str(), kNameLength - 1);
    ++count;
  }
  return count;
}

bool AsioDriverList::loadDriver(const std::string& name) {
  std::lock_guard lock(hostMutex());
  if (current()) return false;
  for (const Entry& e : entries_) {
    // Names are compared as the host lists them: at most 31 characters.
    if (e.name.substr(0, kNameLength - 1) != name.substr(0, kNameLength - 1)) continue;
    std::unique_ptr<AsioDriver> driver = e.create();
    if (!driver) return false;
    current() = std::move(driver);
    loadedHere_ = true;
    return true;
  }
  return false;
}

void AsioDriverList::removeCurrentDriver() {
  std::unique_ptr<AsioDriver> released;
  {
    std::lock_guard lock(hostMutex());
    if (!loadedHere_) return;
    released = std::move(current());
    loadedHere_ = false;
  }
  // Destroyed outside the lock: a driver may join its threads here.
  released.reset();
}

void AsioDriverList::abandonCurrentDriver() {
  std::lock_guard lock(hostMutex());
  if (!loadedHere_) return;
  leaveBehind(current().release());
  loadedHere_ = false;
}

bool hasCurrentDriver() {
  std::lock_guard lock(hostMutex());
  return current() != nullptr;
}

std::vector<std::string> driverListProblems() {
  std::lock_guard lock(hostMutex());
  return problems();
}

#define VELMOR_ASIO_FORWARD(call)  \
  AsioDriver* d = current().get(); \
  return d ? d->call : kAseNotPresent

AsioError ASIOInit(AsioDriverInfo* info) {
  if (info == nullptr) return kAseInvalidParameter;
  VELMOR_ASIO_FORWARD(init(*info));
}
AsioError ASIOGetChannels(std::int32_t* inputs, std::int32_t* outputs) {
  if (inputs == nullptr || outputs == nullptr) return kAseInvalidParameter;
  VELMOR_ASIO_FORWARD(getChannels(*inputs, *outputs));
}
AsioError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                            std::int32_t* granularity) {
  if (!minSize || !maxSize || !preferredSize || !granularity) return kAseInvalidParameter;
  VELMOR_ASIO_FORWARD(getBufferSize(*minSize, *maxSize, *preferredSize, *granularity));
}
AsioError ASIOCanSampleRate(double rate) { VELMOR_ASIO_FORWARD(canSampleRate(rate)); }
AsioError ASIOGetSampleRate(double* rate) {
  if (rate == nullptr) return kAseInvalidParameter;
  VELMOR_ASIO_FORWARD(getSampleRate(*rate));
}
AsioError ASIOSetSampleRate(double rate) { VELMOR_ASIO_FORWARD(setSampleRate(rate)); }
AsioError ASIOGetChannelInfo(AsioChannelInfo* info) {
  if (info == nullptr) return kAseInvalidParameter;
  VELMOR_ASIO_FORWARD(getChannelInfo(*info));
}
AsioError ASIOCreateBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            const AsioCallbacks* callbacks) {
  if (callbacks == nullptr || (count > 0 && infos == nullptr)) return kAseInvalidParameter;
  VELMOR_ASIO_FORWARD(createBuffers(infos, count, bufferSize, callbacks));
}
AsioError ASIODisposeBuffers() { VELMOR_ASIO_FORWARD(disposeBuffers()); }
AsioError ASIOStart() { VELMOR_ASIO_FORWARD(start()); }
// The host may stop its driver from a helper thread (a stop that waits for a
// stuck audio thread must not hold up the host): the driver is read under the lock.
AsioError ASIOStop() {
  AsioDriver* d = nullptr;
  {
    std::lock_guard lock(hostMutex());
    d = current().get();
  }
  return d ? d->stop() : kAseNotPresent;
}
std::string ASIOLastError() {
  AsioDriver* d = current().get();
  return d ? d->lastError() : std::string();
}

void ASIOChooseDevices(const std::string& output, const std::string& input) {
  if (AsioDriver* d = current().get()) d->chooseDevices(output, input);
}
std::vector<AsioDeviceInfo> ASIOGetDevices() {
  AsioDriver* d = current().get();
  return d ? d->devices() : std::vector<AsioDeviceInfo>{};
}
std::vector<std::string> ASIODeviceNotes() {
  AsioDriver* d = current().get();
  return d ? d->deviceNotes() : std::vector<std::string>{};
}

#undef VELMOR_ASIO_FORWARD

}  // namespace VELMOR::ASIO
