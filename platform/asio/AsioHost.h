#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AsioTypes.h"

namespace VELMOR::ASIO {

// The list of installed drivers (the role the system registry plays elsewhere):
// the built-in drivers ("System audio", then "JACK"), then one simulated driver per fixture file named in
// VELMOR_ASIO_DRIVERS (paths separated by ':'). The list is read when the
// object is created.
class AsioDriverList {
 public:
  using Factory = std::function<std::unique_ptr<AsioDriver>()>;
  struct Entry {
    std::string name;
    Factory create;
  };

  AsioDriverList();
  // A list of exactly these entries (tests).
  explicit AsioDriverList(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // Copies at most `maxCount` names (each cut to 31 characters) into `names`; answers the count.
  int getDriverNames(char (*names)[kNameLength], int maxCount) const;
  // Makes the named driver the process's current driver. False when no entry has
  // that name, the driver cannot be created, or another driver is current.
  bool loadDriver(const std::string& name);
  // Releases the current driver (if this list loaded it).
  void removeCurrentDriver();
  // Forgets the current driver (if this list loaded it) without destroying it:
  // its audio thread is stuck and may still use it. Another driver can be loaded.
  void abandonCurrentDriver();

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  bool loadedHere_ = false;
};

// Whether a driver is current in this process.
bool hasCurrentDriver();

// Fixture files named in VELMOR_ASIO_DRIVERS that could not be read, with the reason.
std::vector<std::string> driverListProblems();

// The host functions; each forwards to the current driver (kAseNotPresent without one).
AsioError ASIOInit(AsioDriverInfo* info);
AsioError ASIOGetChannels(std::int32_t* inputs, std::int32_t* outputs);
AsioError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                            std::int32_t* granularity);
AsioError ASIOCanSampleRate(double rate);
AsioError ASIOGetSampleRate(double* rate);
AsioError ASIOSetSampleRate(double rate);
AsioError ASIOGetChannelInfo(AsioChannelInfo* info);
AsioError ASIOCreateBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            const AsioCallbacks* callbacks);
AsioError ASIODisposeBuffers();
AsioError ASIOStart();
AsioError ASIOStop();
// The current driver's words for its last failure (empty without a driver or words).
std::string ASIOLastError();
// Device choice of the current driver (see AsioDriver): before ASIOInit, and what init found.
void ASIOChooseDevices(const std::string& output, const std::string& input);
std::vector<AsioDeviceInfo> ASIOGetDevices();
std::vector<std::string> ASIODeviceNotes();

}  // namespace VELMOR::ASIO
