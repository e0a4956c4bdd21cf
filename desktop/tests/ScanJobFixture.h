#pragma once

// What the scan client's tests share: the scriptable fake scanner in a
// temporary tree, the events a job sends, and the kills it makes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "EngineManagerFixture.h"
#include "TempDir.h"
#include "scan/ScanJob.h"
#include "scan/ScannerProcess.h"

namespace VELMOR::TEST {

using nlohmann::json;

// A tree whose program `velmor` has the fake scanner as `velmor_scanner`
// beside it, following script.txt.
class FakeScannerTree {
 public:
  explicit FakeScannerTree(bool withScanner = true) {
    testLogDir();
    if (withScanner) std::filesystem::create_symlink(VELMOR_FAKE_SCANNER_BINARY, dir_.file("velmor_scanner"));
  }
  void script(const std::string& text) const { std::ofstream(dir_.file("script.txt"), std::ios::trunc) << text; }
  std::string program() const { return dir_.file("velmor"); }
  // Every request line the fake scanners received.
  std::vector<std::string> received() const { return linesSince(dir_.file("received.txt"), 0); }

 private:
  TempDir dir_;
};

// The events a job sent, in order; safe to fill from the job thread.
class EventLog {
 public:
  velmor::scan::EventSink sink() {
    return [this](const std::string& event, const json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({{"event", event}, {"payload", payload}});
      changed_.notify_all();
    };
  }
  std::vector<json> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Names of the events, without the standard-error progress lines (which may
  // interleave with the others in any order).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : all()) {
      if (!e["payload"].contains("stderr")) out.push_back(e["event"].get<std::string>());
    }
    return out;
  }
  std::vector<json> payloads(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : all()) {
      if (e["event"] == name) out.push_back(e["payload"]);
    }
    return out;
  }
  // Waits until an event of that name has been sent; false after `limit`.
  bool waitFor(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e["event"] == name) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> events_;
};

// Starts job threads as start_vst_scan does and counts those that have ended,
// so that a test can wait for a job to be over before its tree goes.
class JobThreads {
 public:
  velmor::scan::JobThreadStarter starter() {
    return [this](std::function<void()> body, std::string*) {
      std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_all();
      }).detach();
      return true;
    };
  }
  bool waitForEnded(int count, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ended_ = 0;
};

// The kills a job made ("gentle" or "forced"), passed on to the real group kill.
class KillLog {
 public:
  velmor::scan::GroupKiller killer() {
    return [this](pid_t pid, bool force) {
      {
        std::lock_guard lock(mutex_);
        kills_.push_back(force ? "forced" : "gentle");
      }
      velmor::scan::kill_scanner_group(pid, force);
    };
  }
  // The kinds in order, repeats folded: "", "gentle", "forced", "gentle forced".
  std::string pattern() const {
    std::lock_guard lock(mutex_);
    std::string out;
    std::string last;
    for (const auto& k : kills_) {
      if (k == last) continue;
      out += (out.empty() ? "" : " ") + k;
      last = k;
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> kills_;
};

// Short timings, so that a test waiting for a kill does not wait seconds.
inline velmor::scan::ScanTimings quickTimings() {
  using namespace std::chrono_literals;
  velmor::scan::ScanTimings t;
  t.loop_wait = 10ms;
  t.gentle_kill_after_end = 250ms;
  t.forced_kill_after_end = 700ms;
  t.forced_kill_after_cancel = 500ms;
  t.drain_after_exit = 1000ms;
  return t;
}

// The quick timings for a job whose kills are `kills` (as KillLog::pattern() gives
// them): a kill it does not expect comes only after a minute, so that a scanner a
// loaded machine slows down still ends, answers a cancel and has its output read
// before any kill it must not see. A gently killed scanner is reaped before the forced kill.
inline velmor::scan::ScanTimings timingsFor(const std::string& kills) {
  using namespace std::chrono_literals;
  velmor::scan::ScanTimings t = quickTimings();
  const bool gentle = kills.find("gentle") != std::string::npos;
  const bool forced = kills.find("forced") != std::string::npos;
  if (!gentle) t.gentle_kill_after_end = 1min;
  if (!forced) t.forced_kill_after_end = t.forced_kill_after_cancel = 1min;
  t.drain_after_exit = 1min;  // the pipes close as the scanner ends: no wait
  return t;
}

}  // namespace VELMOR::TEST
