// The single-instance guard with real processes: a first start listens, a second
// start hands over its command line and ends with 0, a crashed first start leaves
// nothing that blocks the next one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "TempDir.h"
#include "os/ChildProcess.h"

using namespace std::chrono_literals;
using VELMOR::OS::ChildProcess;

namespace {

// Runs probe processes against a runtime folder of their own, so that a test meets only the
// instances it started itself.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(runtime_.path().c_str(), 0700); }

  // PROBE_EXPECT is the number of hand-overs a primary awaits before it ends. The ASSERT leaves
  // only this helper, so after a failed start the test body still goes on.
  void start(ChildProcess& p, std::vector<std::string> args, int expect = 1) {
    ChildProcess::Options o;
    o.argv = {VELMOR_INSTANCE_PROBE, "com.velmor.test"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"XDG_RUNTIME_DIR", runtime_.path()}, {"QT_QPA_PLATFORM", std::string("offscreen")},
             {"PROBE_EXPECT", std::to_string(expect)}};
    ASSERT_TRUE(p.start(o));
  }

  VELMOR::TEST::TempDir runtime_;
};

TEST_F(SingleInstance, SecondStartForwardsItsCommandLineAndEnds) {
  ChildProcess first;
  start(first, {});
  // Waiting for this line makes sure the first process holds the claim before the second one
  // starts.
  ASSERT_EQ(first.readLine(10s), "primary");

  ChildProcess second;
  start(second, {"velmor://open/a b", "--flag"});
  EXPECT_EQ(second.readLine(10s), "forwarded");
  EXPECT_EQ(second.wait(10s), 0);

  auto line = first.readLine(10s);
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->rfind("received ", 0), 0u) << *line;
  // Skips the 9 characters of "received ". The array ends at the first "] ", and space + 1 keeps
  // its bracket: in ["a"] /x the match is at 4, so 5 characters are parsed. The space inside the
  // URL does not cut it short.
  std::string rest = line->substr(9);
  auto space = rest.find("] ");
  nlohmann::json argv = nlohmann::json::parse(rest.substr(0, space + 1));
  EXPECT_EQ(argv, (nlohmann::json{VELMOR_INSTANCE_PROBE, "com.velmor.test", "velmor://open/a b", "--flag"}));
  EXPECT_EQ(first.wait(10s), 0);
}

TEST_F(SingleInstance, ACrashedFirstStartDoesNotBlockTheNext) {
  ChildProcess crashed;
  start(crashed, {});
  ASSERT_EQ(crashed.readLine(10s), "primary");
  ::kill(crashed.pid(), SIGKILL);
  // The killed process must be gone before the next start, or the test would not show recovery
  // from a crash.
  crashed.wait(10s);

  ChildProcess next;
  start(next, {});
  EXPECT_EQ(next.readLine(10s), "primary");
  // This primary still awaits a hand-over that nobody will send, so it is ended by hand.
  next.terminate();
}

TEST_F(SingleInstance, SimultaneousStartsElectExactlyOnePrimary) {
  std::vector<std::unique_ptr<ChildProcess>> probes;
  for (int i = 0; i < 4; ++i) {
    probes.push_back(std::make_unique<ChildProcess>());
    // Any of the four may win, so each is told to expect the three others.
    start(*probes.back(), {"n" + std::to_string(i)}, 3);
  }
  int primaries = 0, forwarded = 0;
  for (auto& p : probes) {
    auto line = p->readLine(15s);
    ASSERT_TRUE(line.has_value());
    if (*line == "primary") ++primaries;
    if (*line == "forwarded") ++forwarded;
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(forwarded, 3);
  // The primary took all three command lines and ended by itself.
  for (auto& p : probes) EXPECT_EQ(p->wait(10s), 0);
}

}  // namespace
