#pragma once

// What the engine manager's tests share: one log folder per test process, the
// IPC events and init.log lines written since a test began, the real engine and
// the scriptable fake engine in temporary trees.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "TempDir.h"
#include "engine/EngineManager.h"
#include "logs/DesktopLog.h"

namespace VELMOR::TEST {

using nlohmann::json;

// The desktop log folder, fixed once for the process.
inline const std::string& testLogDir() {
  static TempDir dir;
  static const bool fixed = (velmor::init_log_dir(dir.path()), true);
  (void)fixed;
  return dir.path();
}

inline std::uintmax_t fileSize(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// The lines a log file gained since `from`.
inline std::vector<std::string> linesSince(const std::string& path, std::uintmax_t from) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class EngineManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipcFrom_ = fileSize(ipcLog());
    initFrom_ = fileSize(initLog());
  }

  static std::string ipcLog() { return testLogDir() + "/desktop_IPC.jsonl"; }
  static std::string initLog() { return testLogDir() + "/init.log"; }

  // Every IPC event since the test began (all must parse).
  std::vector<json> events() const {
    std::vector<json> out;
    for (const auto& line : linesSince(ipcLog(), ipcFrom_)) out.push_back(json::parse(line));
    return out;
  }
  std::vector<json> events(const std::string& name) const {
    std::vector<json> out;
    for (auto& e : events()) {
      if (e["event"] == name) out.push_back(e);
    }
    return out;
  }
  // "<command> <id>" of each request line sent since the test began.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (auto& e : events("engine.request.send")) {
      out.push_back(e["command"].get<std::string>() + " " + e["payload"]["id"].get<std::string>());
    }
    return out;
  }
  // init.log lines since the test began, without their time stamps.
  std::vector<std::string> initLines() const {
    std::vector<std::string> out;
    for (auto& line : linesSince(initLog(), initFrom_)) out.push_back(line.substr(line.find("] ") + 2));
    return out;
  }

 private:
  std::uintmax_t ipcFrom_ = 0;
  std::uintmax_t initFrom_ = 0;
};

// A tree whose program `velmor` has the real engine beside it (build/bin).
inline velmor::EngineManagerOptions realEngineOptions(const std::string& asioDrivers = {}) {
  testLogDir();
  velmor::EngineManagerOptions options;
  options.program = (std::filesystem::path(VELMOR_ENGINE_BINARY).parent_path() / "velmor").string();
  // No test of the real engine is about its deadlines: long enough for a loaded machine, where a
  // sanitized engine's stop and its leak check at the end take seconds.
  options.control_timeout = std::chrono::seconds(60);
  options.exit_timeout = std::chrono::seconds(60);
  options.close_input_wait = std::chrono::seconds(60);
  if (!asioDrivers.empty()) options.extra_env.emplace_back("VELMOR_ASIO_DRIVERS", asioDrivers);
  return options;
}

// A temporary tree with the fake engine as `velmor_engine` beside `velmor`,
// following the script in script.txt (rewritable between starts).
class FakeEngineTree {
 public:
  FakeEngineTree() {
    testLogDir();
    std::filesystem::create_symlink(VELMOR_FAKE_ENGINE_BINARY, dir_.file("velmor_engine"));
  }
  void script(const std::string& text) const { std::ofstream(dir_.file("script.txt"), std::ios::trunc) << text; }
  // The control deadline only guards against a hang unless a test sets it to see it run out.
  velmor::EngineManagerOptions options(std::chrono::milliseconds control = std::chrono::seconds(60)) const {
    velmor::EngineManagerOptions o;
    o.program = dir_.file("velmor");
    o.extra_env = {{"VELMOR_FAKE_ENGINE_SCRIPT", dir_.file("script.txt")},
                   {"VELMOR_FAKE_ENGINE_RECORD", dir_.file("record.txt")}};
    o.control_timeout = control;
    return o;
  }
  // Every request line the fake engines received.
  std::vector<std::string> received() const { return linesSince(dir_.file("record.txt"), 0); }

 private:
  TempDir dir_;
};

// Kills the manager's engine and waits until it is dead, leaving it for the
// manager to find (and reap).
inline void killEngine(velmor::EngineManager& manager) {
  auto session = manager.lock_state();
  ASSERT_TRUE(session.ok());
  const auto pid = session->engine_pid();
  ASSERT_TRUE(pid && *pid > 0);
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOWAIT), 0);
}

}  // namespace VELMOR::TEST
