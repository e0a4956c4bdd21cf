// The start-up sweep over a real temporary root and real engine processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "TempDir.h"
#include "logs/DesktopLog.h"
#include "os/ChildProcess.h"
#include "os/ProcessList.h"
#include "startup/StartupSweep.h"

using namespace velmor;
namespace fs = std::filesystem;
using VELMOR::TEST::TempDir;

namespace {

// Sets up a shared-memory root with stale entries, runs the sweep, and checks its counters, the
// files left and the events in the log. The sweep first looks for engine processes by name prefix,
// kills those that are ours, and removes entries only when no engine is left running. Tests that
// need a process start a copy of the real engine and wait for its first answer before they go on.
// The log grows with each sweep, so events are read after the last run of interest. A log line
// that is not whole JSON makes the parser throw, which fails the test.
std::vector<nlohmann::json> ipcEvents(const std::string& logDir) {
  std::istringstream in(VELMOR::TEST::readFile(logDir + "/desktop_IPC.jsonl"));
  std::vector<nlohmann::json> out;
  for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
  return out;
}

// Keeps the order of the log, so the comparisons check the sequence of events as well as their
// names.
std::vector<std::string> eventNames(const std::vector<nlohmann::json>& events) {
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e["event"]);
  return names;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete when
// the next line runs.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Gives each test its own root and log folder. The root is only named here, not created, so that a
// test can also run the sweep without one.
class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log folder lies beside the root, not in it, so the sweep and the log do not meet.
    init_log_dir(dir_.path() + "/logs");
    root_ = dir_.path() + "/velmor-shm";
    options_.shm_root = root_.string();
    options_.uid = ::geteuid();
    options_.after_kill_pause = std::chrono::milliseconds(0);
    // A prefix no other process has, so that engines of parallel tests do not count.
    prefix_ = "velmor_engine_sweep" + std::to_string(::getpid());
    options_.engine_name_prefix = prefix_;
  }
  std::string copyEngine(const std::string& name) {
    fs::create_directories(dir_.path() + "/bin");
    const std::string path = dir_.path() + "/bin/" + name;
    // The process takes its name from the file, so a copy under a chosen name is what the prefix
    // search finds. Copying throws when the target exists, so a test can use each name once.
    fs::copy_file(VELMOR_ENGINE_BINARY, path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  TempDir dir_;
  fs::path root_;
  SweepOptions options_;
  std::string prefix_;
};

}  // namespace

TEST_F(SweepTest, RemovesEntriesWithoutFollowingLinks) {
  fs::create_directories(root_ / "nodes" / "node-a");
  touch(root_ / "nodes" / "node-a" / "lock");
  touch(root_ / "nodes" / "node-b");
  fs::create_directories(dir_.path() + "/precious");
  touch(dir_.path() + "/precious/keep");
  fs::create_directory_symlink(dir_.path() + "/precious", root_ / "nodes" / "link-to-folder");
  fs::create_directories(root_ / "services");
  touch(root_ / "services" / "svc");
  touch(root_ / "unrelated");

  const SweepCounters counters = sweep_stale_nodes(options_);
  // The four are node-a, counted once together with the lock inside it, node-b, the link, and svc.
  EXPECT_EQ(counters.deleted, 4u);
  EXPECT_EQ(counters.moved, 0u);
  EXPECT_EQ(counters.still_stuck, 0u);
  // The subfolders themselves stay; only what they hold is removed.
  EXPECT_TRUE(fs::is_empty(root_ / "nodes"));
  EXPECT_TRUE(fs::is_empty(root_ / "services"));
  EXPECT_TRUE(fs::exists(dir_.path() + "/precious/keep")) << "the link's target must survive";
  EXPECT_TRUE(fs::exists(root_ / "unrelated"));

  const auto events = ipcEvents(dir_.path() + "/logs");
  EXPECT_EQ(eventNames(events), (std::vector<std::string>{"sidecar.orphan.check", "shm.stale_node_sweep.done"}));
  EXPECT_EQ(events[0]["payload"].dump(), R"({"killed":0,"processes":[]})");
  EXPECT_EQ(events[1]["payload"].dump(), R"({"deleted":4,"moved":0,"stillStuck":0})");
  EXPECT_EQ(events[1]["command"], "shm.cleanup");
}

TEST_F(SweepTest, MissingRootOrEmptyFoldersLogOnlyTheCheck) {
  // No root exists at this first run; the second finds an empty nodes folder. With nothing to
  // remove, neither writes a done event.
  sweep_stale_nodes(options_);
  fs::create_directories(root_ / "nodes");
  sweep_stale_nodes(options_);
  EXPECT_EQ(eventNames(ipcEvents(dir_.path() + "/logs")),
            (std::vector<std::string>{"sidecar.orphan.check", "sidecar.orphan.check"}));
}

TEST_F(SweepTest, KillsOnlyOurOwnOrphansAndSkipsWhileAnEngineRuns) {
  const std::string ours = copyEngine(prefix_);
  // This name starts with the same prefix, so the search finds both engines and only the list of
  // our executables tells them apart.
  const std::string foreign = copyEngine(prefix_ + "_foreign");
  VELMOR::OS::ChildProcess orphan;
  VELMOR::OS::ChildProcess other;
  const std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"VELMOR_LOG_DIR", dir_.path()}};
  ASSERT_TRUE(orphan.start({{ours, "--json"}, env}));
  ASSERT_TRUE(other.start({{foreign, "--json"}, env}));
  // Wait until both have started up.
  for (auto* child : {&orphan, &other}) {
    child->writeAll(R"({"type":"request","id":"1","cmd":"engine.status"})"
                    "\n");
    ASSERT_TRUE(child->readLine(std::chrono::seconds(60)).has_value());
  }
  fs::create_directories(root_ / "nodes");
  touch(root_ / "nodes" / "still-used");

  options_.our_executables = {ours};
  sweep_stale_nodes(options_);

  EXPECT_TRUE(orphan.wait(std::chrono::seconds(60)).has_value()) << "our orphan must be gone";
  EXPECT_TRUE(other.running()) << "a program that is not ours is never killed";
  EXPECT_TRUE(fs::exists(root_ / "nodes" / "still-used")) << "nothing is swept while an engine runs";

  const auto events = ipcEvents(dir_.path() + "/logs");
  // The foreign engine survives the kill and still counts as running, so the skip event stands
  // where the done event would be.
  EXPECT_EQ(eventNames(events),
            (std::vector<std::string>{"sidecar.orphan.check", "shm.stale_node_sweep.skipped_engine_running"}));
  EXPECT_EQ(events[0]["payload"]["killed"], 1);
  EXPECT_EQ(events[0]["payload"]["processes"][0]["name"], prefix_);
  EXPECT_EQ(events[0]["payload"]["processes"][0]["pid"], orphan.pid());
  // The end of its input makes the engine leave by itself with code 0, so no process outlives the
  // test.
  other.closeStdin();
  EXPECT_EQ(other.wait(std::chrono::seconds(60)), 0);
}

TEST(PlatformTempDir, FromTheEnvironmentOrTheRuntimeRoot) {
  const std::pair<const char*, std::string> cases[] = {
      {"  /data/shm  ", "/data/shm/"},
      {"/data/shm/", "/data/shm/"},
  };
  for (const auto& [value, expected] : cases) {
    ::setenv("VELMOR_SHM_DIR", value, 1);
    // Outer spaces are cut and the result ends in exactly one slash, whether or not the value had
    // one.
    EXPECT_EQ(compute_platform_temp_dir(), expected) << value;
  }
  ::setenv("VELMOR_SHM_DIR", "   ", 1);
  const std::string fallback = compute_platform_temp_dir();
  ::unsetenv("VELMOR_SHM_DIR");
  // A value of spaces alone must count as no value at all.
  EXPECT_EQ(compute_platform_temp_dir(), fallback);
  EXPECT_EQ(fallback.back(), '/');
  // Searching from position 0 matches only at the start, so this says that the path does not begin
  // with that folder.
  EXPECT_EQ(fallback.rfind("/tmp/velmor/", 0), std::string::npos);
}

TEST_F(SweepTest, NeverWalksALinkedOrForeignSubfolder) {
  // What the link points at (or what sits in place of a folder) must survive.
  struct Case {
    const char* name;
    const char* sub;
    bool link;  // else a plain file stands where the folder belongs
  };
  const Case cases[] = {
      {"linked nodes", "nodes", true}, {"linked services", "services", true}, {"nodes as a file", "nodes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link left by the case before without touching its target.
    fs::remove_all(root_);
    fs::remove_all(dir_.path() + "/elsewhere");
    fs::create_directories(root_);
    fs::create_directories(dir_.path() + "/elsewhere");
    touch(dir_.path() + "/elsewhere/planted");
    // The other subfolder is a real one with a stale entry, to show that refusing one folder does
    // not stop the sweep of the other.
    const std::string other = std::string(c.sub) == "nodes" ? "services" : "nodes";
    fs::create_directories(root_ / other);
    touch(root_ / other / "stale");
    if (c.link) {
      fs::create_directory_symlink(dir_.path() + "/elsewhere", root_ / c.sub);
    } else {
      touch(root_ / c.sub);
    }
    // Drops the events of the case before. For the first case there may be no file yet, which this
    // call accepts.
    fs::remove(dir_.path() + "/logs/desktop_IPC.jsonl");

    const SweepCounters counters = sweep_stale_nodes(options_);
    EXPECT_TRUE(fs::exists(dir_.path() + "/elsewhere/planted"));
    // Looks at the link itself instead of its target, so it shows that the refused entry is still
    // in place.
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / c.sub)));
    EXPECT_EQ(counters.deleted, 1u) << "the real subfolder is still swept";
    EXPECT_FALSE(fs::exists(root_ / other / "stale"));
    const auto events = ipcEvents(dir_.path() + "/logs");
    ASSERT_EQ(eventNames(events),
              (std::vector<std::string>{"sidecar.orphan.check", "shm.stale_node_sweep.folder_refused",
                                        "shm.stale_node_sweep.done"}));
    EXPECT_EQ(events[1]["level"], "warn");
    EXPECT_EQ(events[1]["payload"]["path"], (root_ / c.sub).string());
    EXPECT_EQ(events[1]["payload"]["reason"], c.link ? "a link" : "not a folder");
  }
}

TEST_F(SweepTest, AZombieEngineDoesNotStopTheEntrySweep) {
  // A short name: a zombie shows only its 15-character command name.
  const std::string name = "vz" + std::to_string(::getpid() % 100000);
  options_.engine_name_prefix = name;
  VELMOR::OS::ChildProcess engine;
  ASSERT_TRUE(engine.start({{copyEngine(name), "--json"}, {{"VELMOR_LOG_DIR", dir_.path()}}}));
  engine.writeAll(R"({"type":"request","id":"1","cmd":"engine.status"})"
                  "\n");
  ASSERT_TRUE(engine.readLine(std::chrono::seconds(60)).has_value());
  fs::create_directories(root_ / "nodes");
  touch(root_ / "nodes" / "left-by-the-engine");

  // Killed and not yet reaped: a zombie until its parent (this test) waits for it.
  ::kill(engine.pid(), SIGKILL);
  VELMOR::OS::ProcessEntry entry;
  // The kill takes effect a little later, so the state is polled for up to 6000 times 10 ms, one
  // minute.
  for (int i = 0; i < 6000 && !(VELMOR::OS::readProcess(engine.pid(), entry) && entry.state == 'Z'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(entry.state, 'Z');

  const SweepCounters counters = sweep_stale_nodes(options_);
  // The zombie still carries a matching name, but it no longer runs and so must not cause a skip.
  EXPECT_EQ(counters.deleted, 1u);
  EXPECT_FALSE(fs::exists(root_ / "nodes" / "left-by-the-engine"));
  const auto names = eventNames(ipcEvents(dir_.path() + "/logs"));
  EXPECT_EQ(names, (std::vector<std::string>{"sidecar.orphan.check", "shm.stale_node_sweep.done"}));
  // Reaped only now, as an earlier wait would have removed the zombie that the sweep had to meet.
  engine.wait(std::chrono::milliseconds(5000));
}
