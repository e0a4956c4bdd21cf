#pragma once

// The application's managed state, registered with the framework by type in this
// order: scans, the engine, the two plug-in caches, the MIDI schedule publisher.
// Each starts empty; the parts that fill them come with the engine and the scanner.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VELMOR::APP {

struct ScanState {
  bool running = false;        // a scan job is under way
  std::optional<int> scanner;  // pid of the scanner process
  std::vector<std::string> found;
  std::optional<std::string> error;
  bool cancelRequested = false;
};

// A shared owner of the scan state and its lock, created idle.
struct ScanManager {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<ScanState> state = std::make_shared<ScanState>();
};

// The engine process and what is kept to restore it after a respawn. No engine is
// started yet, so there is nothing to stop at exit.
class EngineManager {
 public:
  // Called once on the exit event: asks a started engine to stop and close, and
  // sends nothing when none was started.
  void stop_on_exit();

  bool engineStarted() const;
  std::uint64_t nextRequestId() const;

 private:
  mutable std::mutex stateLock_;  // the engine state lock
  std::mutex loadGate_;           // the plug-in load gate
  std::optional<int> enginePid_;
  std::optional<std::string> driverConfig_;  // engine.apply_driver_config payload kept for a restore
  std::optional<bool> muted_;
  std::uint64_t requestCounter_ = 0;
};

// Plug-in path to category, and plug-in path to vendor; both start empty.
struct PluginCategoryCache {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, std::string>> byPath = std::make_shared<std::map<std::string, std::string>>();
};
struct PluginVendorCache {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, std::string>> byPath = std::make_shared<std::map<std::string, std::string>>();
};

// The shared-memory node and publisher are created by the first publish.
struct MidiSchedulePublisherState {
  std::mutex lock;
  bool created = false;
};

}  // namespace VELMOR::APP
