#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/devices/AsioBackend.h"
#include "TempDir.h"
#include "asio/SimulatedDriver.h"

namespace VELMOR::TEST {

// A simulated driver like the audio interfaces the engine meets: 2 in, 2 out,
// 64-2048 frames in power-of-two steps, 48000 and 96000 Hz.
inline ASIO::SimulatedDriverConfig simA() {
  ASIO::SimulatedDriverConfig c;
  c.name = "Sim A";
  c.inputs.resize(2);
  c.outputs.resize(2);
  c.sampleRates = {48000.0, 96000.0};
  c.realTime = false;
  c.maxBuffers = 4;
  return c;
}

inline std::unique_ptr<AUDIO_PROCESSING::AsioBackend> backendFor(const ASIO::SimulatedDriverConfig& config) {
  std::vector<ASIO::AsioDriverList::Entry> entries;
  entries.push_back({config.name, [config] { return std::make_unique<ASIO::SimulatedDriver>(config); }});
  auto backend =
      std::make_unique<AUDIO_PROCESSING::AsioBackend>(std::make_unique<ASIO::AsioDriverList>(std::move(entries)));
  backend->initialize();
  return backend;
}

// The engine log of this test process. The log keeps its file open once
// written, so the folder is one per process and a capture reads only what was
// written after it began (or after clear()).
class LogCapture {
 public:
  LogCapture() {
    static TempDir dir;
    static const bool pointed = ::setenv("VELMOR_LOG_DIR", dir.path().c_str(), 1) == 0;
    (void)pointed;
    dir_ = &dir;
    clear();
  }
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    const std::string text = readFile(dir_->file("engine.jsonl"));
    std::istringstream in(text.size() > mark_ ? text.substr(mark_) : std::string());
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // Event names, optionally only those of one level.
  std::vector<std::string> events(const std::string& level = "") const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (level.empty() || r["level"] == level) out.push_back(r["event"]);
    }
    return out;
  }
  nlohmann::json last(const std::string& event) const {
    nlohmann::json found;
    for (const auto& r : records()) {
      if (r["event"] == event) found = r["payload"];
    }
    return found;
  }
  void clear() { mark_ = readFile(dir_->file("engine.jsonl")).size(); }
  const TempDir& dir() const { return *dir_; }

 private:
  TempDir* dir_ = nullptr;
  std::size_t mark_ = 0;
};

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

}  // namespace VELMOR::TEST
