// The scan thread and the service in-process, for the thread sanitizer's sake.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <cstdlib>

#include "format/PluginScannerThread.h"
#include "ipc/CommandRouter.h"
#include "ipc/CommandServer.h"
#include "PluginTree.h"
#include "ScannerService.h"

using namespace VELMOR::TEST;
using VST_SCAN::PluginDescription;
using VST_SCAN::PluginScannerThread;

namespace {

// The in-process scans log into a folder of their own, set before any thread starts.
class LogFolder : public ::testing::Environment {
 public:
  // The 1 makes setenv replace a value inherited from the shell.
  void SetUp() override { ::setenv("VELMOR_LOG_DIR", logs_.path().c_str(), 1); }

 private:
  TempDir logs_;
};
// Registering from a namespace-scope initialiser puts the environment in place before main runs
// the tests. GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const kLogFolder = ::testing::AddGlobalTestEnvironment(new LogFolder);

PluginTree& treeOfPlainModules(PluginTree& tree, int count) {
  for (int i = 0; i < count; ++i) tree.file("m" + std::to_string(i) + ".vst3");
  return tree;
}

}  // namespace

TEST(PluginScannerThread, StopBeforeStartAndTwiceReturnsAtOnce) {
  std::vector<PluginDescription> results;
  PluginScannerThread thread(results, {}, {}, {}, {});
  EXPECT_FALSE(thread.isRunning());
  thread.stop();
  thread.stop();
  EXPECT_FALSE(thread.isRunning());
}

TEST(PluginScannerThread, ARunFillsInFormatsAndEndsWithDone) {
  PluginTree tree;
  tree.bundle("Synth", "Synth.vst3");
  tree.bundle("Echo", "Echo.vst3");
  std::vector<PluginDescription> results;
  std::atomic<int> done{0};
  PluginScannerThread thread(results, {tree.root()}, {}, [&] { ++done; }, {});
  thread.start();
  while (thread.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.stop();
  EXPECT_EQ(done.load(), 1);
  // Two bundles give three descriptions, because the Synth module holds two plug-ins and Echo one.
  ASSERT_EQ(results.size(), 3u);
  for (const auto& d : results) EXPECT_EQ(d.format, "vst3");
  // A second start runs again from scratch.
  thread.start();
  // This stop may arrive while the second walk is still going. The done handler is expected to
  // have run by the time it returns, so the count is 2 either way.
  thread.stop();
  EXPECT_EQ(done.load(), 2);
}

TEST(PluginScannerThread, StopFromAHandlerIsRefusedButEndsTheWalk) {
  PluginTree tree;
  treeOfPlainModules(tree, 40);
  std::vector<PluginDescription> results;
  std::atomic<bool> refused{false};
  std::atomic<int> progressCalls{0};
  // The handler needs the thread object before that object exists, so it captures this pointer by
  // reference. It is set before start(), hence before any handler can run.
  PluginScannerThread* self = nullptr;
  PluginScannerThread thread(results, {tree.root()},
                             [&](std::int32_t, const std::string&) {
                               ++progressCalls;
                               // A thread cannot join itself, so stop() reports a would-be
                               // deadlock by throwing. The exception is caught here so that it
                               // does not travel on into the scan thread's own code.
                               try {
                                 self->stop();
                               } catch (const std::system_error& e) {
                                 refused = e.code() == std::errc::resource_deadlock_would_occur;
                               }
                             },
                             {}, {});
  self = &thread;
  thread.start();
  while (thread.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.stop();
  EXPECT_TRUE(refused.load());
  // The refused stop still set the flag, so the walk ended at its next entry.
  EXPECT_EQ(progressCalls.load(), 1);
}

namespace {

// The service with its lines collected in memory.
struct InProcessService {
  // The members the callback uses are declared before the service. They are therefore built before
  // it and destroyed after it, so a late line still finds a live mutex and list.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  SCANNER::ScannerService service{[this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    changed.notify_all();
  }};

  // The number is a running total over all lines since the service was made: after the second scan
  // the caller passes 2, not 1. Lines that came before the call count too, so an early end is not
  // missed.
  bool waitForEnd(int ends) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] {
      int seen = 0;
      for (const auto& l : lines) {
        const auto j = nlohmann::json::parse(l);
        const std::string e = j["event"];
        seen += e == "scan.finished" || e == "scan.cancelled" || e == "scan.failed";
      }
      return seen >= ends;
    });
  }
};

IPC::CommandRequest request(const std::string& cmd, const std::string& payload) {
  IPC::CommandRequest r;
  r.id = cmd;
  r.cmd = cmd;
  r.payload = payload;
  return r;
}

}  // namespace

TEST(ScannerServiceThreads, StatusAndCancelWhileTheWorkerRuns) {
  PluginTree tree;
  treeOfPlainModules(tree, 60);
  tree.bundle("Echo", "Echo.vst3");
  InProcessService s;
  const std::string payload = R"({"includeDefault":false,"directory":")" + tree.root() + "\"}";
  for (int scan = 1; scan <= 3; ++scan) {
    ASSERT_TRUE(s.service.handleScanBegin(request("scan.begin", payload)).ok);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.service.handleScanStatus(request("scan.status", "{}")).ok);
    if (scan == 2) {
      EXPECT_TRUE(s.service.handleScanCancel(request("scan.cancel", "{}")).ok);
    }
    // Any of the three endings will do, since the cancel in round 2 may come too late to stop the
    // scan. Waiting here also keeps the next begin from meeting a scan that still runs.
    ASSERT_TRUE(s.waitForEnd(scan));
  }
  const auto start = s.service.handleScanStart(request("scan.start", payload));
  ASSERT_TRUE(start.ok);
  // The three begins above used ids 1 to 3, so this scan gets 4. The 60 plain files add nothing to
  // the paths.
  EXPECT_EQ(start.payload, R"({"paths":[")" + tree.at("Echo.vst3") + R"("],"total":1,"unique":1,"scanId":4})");
  s.service.shutdown();
  // The lock is taken only after shutdown(). Holding it earlier could block a worker that still
  // has a line to deliver.
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const auto& line : s.lines) EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
}

TEST(ScannerServiceThreads, LinesFromTwoThreadsNeverMix) {
  IPC::CommandRouter router;
  std::istringstream input;
  std::ostringstream output;
  IPC::CommandServer server(router, input, output, IPC::LogChannel::scanner);
  // Long lines give the two writers room to interleave if a write were not kept whole; a mixed
  // line would equal neither string.
  const std::string a(3000, 'a');
  const std::string b(3000, 'b');
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) server.writeLine(a);
  });
  for (int i = 0; i < 200; ++i) server.writeLine(b);
  // The stream's text may be read only once the other writer is done.
  other.join();
  std::istringstream written(output.str());
  std::string line;
  int count = 0;
  while (std::getline(written, line)) {
    EXPECT_TRUE(line == a || line == b);
    ++count;
  }
  EXPECT_EQ(count, 400);
}
