// The request round trip of engine.status through the real engine's pipes, beside a bare
// two-process pipe ping-pong, the floor no request over the same pipes can beat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

#include "EngineProcess.h"
#include "logs/DesktopLog.h"
#include "os/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStatusRequest =
    R"({"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"})";

// A private folder beside the desktop's own log folder, so that the engine's records go to
// the disk users' logs go to (not to memory), and nothing is added to the user's logs.
class BenchLogFolder {
 public:
  BenchLogFolder() {
    std::string base = velmor::default_app_log_dir();
    if (base.empty()) base = (std::filesystem::temp_directory_path() / "velmor-logs").string();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(base).parent_path(), ec);
    std::string pattern = base + "-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchLogFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Spread {
  double median = 0;
  double p99 = 0;
};

Spread spreadOf(std::vector<double> micros) {
  if (micros.empty()) return {};
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

template <typename Exchange>
void timeOne(std::vector<double>& micros, Exchange exchange) {
  const auto t0 = Clock::now();
  const std::string reply = exchange();
  const auto t1 = Clock::now();
  benchmark::DoNotOptimize(reply);
  micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
}

// `cat` echoes each line the moment it reads it: a write, a wake-up on the other side, a
// read, and back, with the client code the engine's round trip uses.
class PipeEcho {
 public:
  PipeEcho() {
    VELMOR::OS::ChildProcess::Options options;
    options.argv = {"/bin/cat"};
    started_ = child_.start(options, nullptr);
  }
  ~PipeEcho() {
    child_.closeStdin();
    if (!child_.wait(std::chrono::milliseconds(5000))) child_.terminate();
  }
  bool started() const { return started_; }
  std::string request(const std::string& line) {
    if (!child_.writeAll(line + "\n")) return "<write failed>";
    return child_.readLine(std::chrono::milliseconds(10000)).value_or("<no response>");
  }

 private:
  VELMOR::OS::ChildProcess child_;
  bool started_ = false;
};

void roundTrip(benchmark::State& state, const std::string& request) {
  BenchLogFolder logs;
  if (logs.path().empty()) {
    state.SkipWithError("no log folder");
    return;
  }
  VELMOR::TEST::EngineProcess engine({"--json"}, {{"VELMOR_LOG_DIR", logs.path()}});
  engine.request(request);  // warm up: the log file is opened by the first record
  std::vector<double> micros;
  micros.reserve(10000);
  for (auto _ : state) timeOne(micros, [&] { return engine.request(request); });
  const Spread spread = spreadOf(std::move(micros));
  state.counters["median_us"] = spread.median;
  state.counters["p99_us"] = spread.p99;
}

}  // namespace

// engine.status runs its body under the control executor (on the request thread when the
// control thread has nothing to do) and writes the six records of such a request. The engine
// logs beside the user's log folder; the bare ping-pong (a 60-byte line through `cat`) runs in
// the same rounds, 100 exchanges of each in turn, so that both see the same machine. "ratio" and "p99Ratio" are
// the engine's median and 99th percentile over the ping-pong's, printed beside their targets.
static void BM_EngineStatusRoundTrip(benchmark::State& state) {
  BenchLogFolder logs;
  if (logs.path().empty()) {
    state.SkipWithError("no log folder");
    return;
  }
  VELMOR::TEST::EngineProcess engine({"--json"}, {{"VELMOR_LOG_DIR", logs.path()}});
  PipeEcho echo;
  if (!echo.started()) {
    state.SkipWithError("cat did not start");
    return;
  }
  const std::string line(59, 'x');
  engine.request(kStatusRequest);  // warm up: the log file is opened by the first record
  echo.request(line);
  std::vector<double> engineMicros, pipeMicros;
  engineMicros.reserve(10000);
  pipeMicros.reserve(10000);
  constexpr int kRound = 100;
  int inRound = 0;
  for (auto _ : state) {
    timeOne(engineMicros, [&] { return engine.request(kStatusRequest); });
    if (++inRound < kRound) continue;
    inRound = 0;
    for (int i = 0; i < kRound; ++i) timeOne(pipeMicros, [&] { return echo.request(line); });
  }
  const Spread ours = spreadOf(std::move(engineMicros));
  const Spread pipe = spreadOf(std::move(pipeMicros));
  state.counters["median_us"] = ours.median;
  state.counters["p99_us"] = ours.p99;
  state.counters["pipeMedianUs"] = pipe.median;
  state.counters["pipeP99Us"] = pipe.p99;
  state.counters["ratio"] = pipe.median > 0 ? ours.median / pipe.median : 0.0;
  state.counters["target"] = 1.5;
  state.counters["p99Ratio"] = pipe.p99 > 0 ? ours.p99 / pipe.p99 : 0.0;
  state.counters["p99Target"] = 3.0;
}
BENCHMARK(BM_EngineStatusRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// plugin.load.status answers on the request thread: the pipe and the log alone.
static void BM_RequestThreadRoundTrip(benchmark::State& state) {
  roundTrip(state,
            R"({"class":"control","cmd":"plugin.load.status","id":"engine-1","payload":{"jobId":1},"type":"request"})");
}
BENCHMARK(BM_RequestThreadRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
