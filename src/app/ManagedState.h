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

#include "engine/EngineManager.h"
#include "sync/MidiSchedulePublisher.h"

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

// The engine manager: the engine child process and what is kept to restore it.
using EngineManager = velmor::EngineManager;

// Plug-in path to category, and plug-in path to vendor; both start empty.
struct PluginCategoryCache {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, std::string>> byPath = std::make_shared<std::map<std::string, std::string>>();
};
struct PluginVendorCache {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, std::string>> byPath = std::make_shared<std::map<std::string, std::string>>();
};

// The MIDI schedule publisher, created by the first publication.
using MidiSchedulePublisherState = velmor::sync::MidiSchedulePublisherState;

}  // namespace VELMOR::APP
