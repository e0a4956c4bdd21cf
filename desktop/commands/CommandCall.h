#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/ManagedState.h"
#include "commands/PluginLoadJob.h"
#include "engine/EngineManager.h"
#include "scan/ScanJob.h"

// One call of a desktop command as the page made it, and the shared objects the
// commands may need. Qt-free, so that the commands build and test without the
// web view.
namespace velmor::commands {

using nlohmann::json;

struct CommandCall {
  std::string name;
  json args = json::object();
  // The page passed raw bytes (or an array) as its whole argument: no JSON
  // argument can be read from it.
  bool bytes_payload = false;
  // Settles the page's call once: ok with a JSON value, or a rejection with a text.
  std::function<void(bool ok, json value)> answer;
};

// The managed state by which commands reach the engine, the scans and the
// caches; a missing object fails the command that asks for it. The hooks stand in
// for what only the desktop shell can do.
struct CommandServices {
  EngineManager* engine = nullptr;
  VELMOR::APP::ScanManager* scan = nullptr;
  VELMOR::APP::PluginVendorCache* vendors = nullptr;
  VELMOR::APP::PluginCategoryCache* categories = nullptr;
  VELMOR::APP::MidiSchedulePublisherState* publisher = nullptr;
  // Runs a task off the calling thread (the asynchronous commands).
  std::function<void(std::function<void()>)> spawn;
  // The state of the primary mouse button right now.
  std::function<bool()> primary_mouse_pressed;
  // Prints a window to a PDF file and settles the call itself.
  std::function<void(CommandCall)> print_pdf;
  // What each scan job started by start_vst_scan gets: the event path to the
  // windows, where the scanner is looked for, its timings.
  velmor::scan::ScanJobSettings scan_jobs;
  // The plug-in loads' clock and their wait between polls.
  LoadClock load_clock = LoadClock::real();
};

}  // namespace velmor::commands
