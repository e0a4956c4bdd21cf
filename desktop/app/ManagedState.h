#pragma once

// The application's managed state, registered with the framework by type in this
// order: scans, the engine, the two plug-in caches, the MIDI schedule publisher,
// the threads of the work that outlasts a command's call. Each starts empty; the
// parts that fill them come with the engine and the scanner.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/TaskThreads.h"
#include "engine/EngineManager.h"
#include "scan/PluginCaches.h"
#include "scan/ScanManager.h"
#include "sync/MidiSchedulePublisher.h"

namespace VELMOR::APP {

// The current scan job and its record; job threads hold copies of the handle.
using ScanManager = velmor::scan::ScanManager;

// The engine manager: the engine child process and what is kept to restore it.
using EngineManager = velmor::EngineManager;

// Plug-in path to category, and plug-in path to vendor; both start empty.
using PluginCategoryCache = velmor::scan::PluginCategoryCache;
using PluginVendorCache = velmor::scan::PluginVendorCache;

// The MIDI schedule publisher, created by the first publication.
using MidiSchedulePublisherState = velmor::sync::MidiSchedulePublisherState;

// The plug-in loads, prints and scan jobs, each on a thread of its own; stopped when
// the event loop has ended, before the application and the engine manager go.
using TaskThreads = velmor::commands::TaskThreads;

}  // namespace VELMOR::APP
