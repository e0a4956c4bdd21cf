// The four scan commands as the page calls them: against the fake scanner for
// what the page must be told, and against the real scanner over the real test
// bundles for a whole scan.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "CommandFixture.h"
#include "PluginTree.h"
#include "TempDir.h"
#include "ScanJobFixture.h"
#include "commands/TaskThreads.h"

using namespace VELMOR::TEST;

namespace {

// The real scanner keeps the modules that hung in the cache folder and passes them over in the
// next scan: the scanners these tests start, children of this process, get a cache folder of its
// own, so that no test writes the user's cache and no run skips a module because of an earlier
// one. Set before any test starts a thread.
class PrivateCacheFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempDir>();
    ::setenv("XDG_CACHE_HOME", folder_->path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<TempDir> folder_;
};
[[maybe_unused]] ::testing::Environment* const kPrivateCacheFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateCacheFolder);

const std::string kOk = R"(out {"type":"response","id":"{id}","ok":true,"payload":{"accepted":true,"scanId":1}})";

class ScanCommandTest : public EngineManagerTest {
 protected:
  void SetUp() override {
    EngineManagerTest::SetUp();
    services_.scan = &scan_;
    services_.categories = &categories_;
    services_.vendors = &vendors_;
    services_.scan_jobs.send_event = events_.sink();
    services_.scan_jobs.timings = timingsFor("");
    services_.scan_jobs.start_thread = threads_.starter();
  }
  Answer call(const std::string& name, const json& args = json::object()) { return callCommand(services_, name, args); }
  json data(const std::string& name, const json& args = json::object()) {
    const Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name;
    EXPECT_EQ(a.value["status"], "ok") << name << ": " << a.value.dump();
    return a.value["data"];
  }

  EventLog events_;
  JobThreads threads_;
  VELMOR::APP::ScanManager scan_;
  VELMOR::APP::PluginCategoryCache categories_;
  VELMOR::APP::PluginVendorCache vendors_;
  velmor::commands::CommandServices services_;
};

TEST_F(ScanCommandTest, StartRefuseCancelAndStartAgain) {
  FakeScannerTree tree;
  tree.script("next\n" + kOk + "\nnext\n" +
              R"(out {"type":"event","event":"scan.cancelled","payload":{"scanId":1,"total":0,"unique":0}})" +
              "\nwait-eof\n");
  services_.scan_jobs.program = tree.program();
  EXPECT_EQ(data("vst_scan_status")["status"], "idle");
  EXPECT_EQ(data("vst_scan_results"), json::array());
  EXPECT_EQ(data("cancel_vst_scan"), json({{"accepted", false}}));

  EXPECT_EQ(data("start_vst_scan", {{"directories", {" D:/Plugins ", "  ", "", "/x\u00a0"}}}),
            json({{"accepted", true}, {"job_id", 1}}));
  ASSERT_TRUE(events_.waitFor("scan_started"));
  const json refused = call("start_vst_scan").value;
  EXPECT_EQ(refused["status"], "error");
  EXPECT_EQ(refused["error"]["code"], "VST_001");
  EXPECT_EQ(refused["error"]["i18n_key"], "error.scan.already_running");
  EXPECT_EQ(refused["error"]["technical_message"], "failed to begin scan: scan is already running");
  EXPECT_EQ(data("cancel_vst_scan"), json({{"accepted", true}}));
  EXPECT_EQ(data("cancel_vst_scan"), json({{"accepted", true}}));
  ASSERT_TRUE(events_.waitFor("scan_cancelled"));
  ASSERT_TRUE(threads_.waitForEnded(1));
  EXPECT_EQ(data("cancel_vst_scan"), json({{"accepted", false}}));
  EXPECT_EQ(events_.payloads("scan_cancelling").size(), 1u);
  const auto received = tree.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(json::parse(received[0])["payload"],
            json({{"directories", {"D:/Plugins", "/x"}}, {"includeDefault", true}}));
  EXPECT_EQ(json::parse(received[1])["id"], "scan-cancel-1");
  EXPECT_EQ(data("vst_scan_status"), json({{"status", "cancelled"},
                                           {"job_id", 1},
                                           {"discovered_count", 0},
                                           {"child_pid", nullptr},
                                           {"cancel_requested", false},
                                           {"error", nullptr}}));

  tree.script("next\n" + kOk + "\nexit 0\n");
  EXPECT_EQ(data("start_vst_scan", {{"directories", nullptr}, {"includeDefault", false}}),
            json({{"accepted", true}, {"job_id", 2}}));
  ASSERT_TRUE(threads_.waitForEnded(2));
  EXPECT_EQ(json::parse(tree.received()[2])["payload"],
            json({{"directories", json::array()}, {"includeDefault", false}}));
  EXPECT_EQ(data("vst_scan_status")["status"], "finished");
}

TEST_F(ScanCommandTest, AJobThatCannotStartFailsTheScanSoTheNextIsAccepted) {
  FakeScannerTree tree;
  tree.script("next\n" + kOk + "\nexit 0\n");
  services_.scan_jobs.program = tree.program();
  services_.scan_jobs.start_thread = [](std::function<void()>, std::string* error) {
    *error = "Resource temporarily unavailable";
    return false;
  };
  const json reply = call("start_vst_scan").value;
  EXPECT_EQ(reply["status"], "error");
  EXPECT_EQ(reply["error"]["code"], "VST_001");
  EXPECT_EQ(reply["error"]["technical_message"], "failed to start scan job thread: Resource temporarily unavailable");
  const auto failed = events_.payloads("scan_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["job_id"], 1);
  EXPECT_EQ(data("vst_scan_status")["status"], "failed");

  services_.scan_jobs.start_thread = threads_.starter();
  EXPECT_EQ(data("start_vst_scan"), json({{"accepted", true}, {"job_id", 2}}));
  ASSERT_TRUE(threads_.waitForEnded(1));
  EXPECT_EQ(data("vst_scan_status")["status"], "finished");
}

// The real scanner beside a program in build/bin.
std::string realProgram() { return (std::filesystem::path(VELMOR_SCANNER_PATH).parent_path() / "velmor").string(); }

TEST_F(ScanCommandTest, TheRealScannerFindsTheTestBundlesAndTheCachesLearnThem) {
  PluginTree tree;
  // The scanner reports progress every tenth module: eleven make one report.
  tree.bundle("Synth", "Synth.vst3");  // an instrument with two classes
  for (int i = 0; i < 10; ++i) tree.bundle("Echo", "fx/" + std::to_string(i) + "/Echo.vst3");
  services_.scan_jobs.program = realProgram();
  services_.scan_jobs.timings = {};
  ASSERT_EQ(data("start_vst_scan", {{"directories", {tree.root()}}, {"includeDefault", false}})["job_id"], 1);
  ASSERT_TRUE(threads_.waitForEnded(1));

  const auto names = events_.names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "scan_started");
  EXPECT_EQ(names.back(), "scan_finished");
  EXPECT_EQ(std::count(names.begin(), names.end(), "plugin_found"), 12);
  EXPECT_TRUE(events_.payloads("scan_failed").empty());

  const auto progress = events_.payloads("scan_progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0]["job_id"], 1);
  EXPECT_TRUE(progress[0]["payload"].contains("scanned")) << progress[0].dump();
  EXPECT_TRUE(progress[0]["payload"].contains("path")) << progress[0].dump();

  std::map<std::string, json> found;
  for (const auto& p : events_.payloads("plugin_found")) found[p["payload"]["path"]] = p["payload"];
  const std::string synth = tree.at("Synth.vst3"), echo = tree.at("fx/3/Echo.vst3");
  ASSERT_EQ(found.size(), 11u);
  EXPECT_EQ(found[echo]["pluginCategory"], "");
  EXPECT_EQ(categories_.lookup(echo), "");
  EXPECT_EQ(vendors_.lookup(synth), found[synth]["vendor"].get<std::string>());
  // The synth module's two classes differ in role: an instrument, and an effect that may also be one
  // (which of the two its buses decide at a load). Each is asked for by its class.
  const std::string instrumentClass = "56454C4D53594E544800000100000001";
  for (const auto& p : events_.payloads("plugin_found")) {
    if (p["payload"]["path"] != synth) continue;
    EXPECT_EQ(p["payload"]["pluginCategory"], p["payload"]["identifier"] == instrumentClass ? "virtual_instrument" : "")
        << p.dump();
  }
  EXPECT_EQ(data("get_plugin_category", {{"path", " " + synth + " "}, {"classId", instrumentClass}}),
            json({{"category", "virtual_instrument"}}));
  EXPECT_EQ(data("get_plugin_category", {{"path", synth}, {"classId", "56454c4d53594e544800000200000002"}}),
            json({{"category", ""}}));
  // The path alone: the module's first class, which a load naming no class makes.
  EXPECT_EQ(categories_.lookup(synth), "virtual_instrument");
  EXPECT_EQ(data("get_plugin_category", {{"path", synth}}), json({{"category", "virtual_instrument"}}));
  // A class the scan did not report: the module's category.
  EXPECT_EQ(data("get_plugin_category", {{"path", echo}, {"classId", "00000000000000000000000000000009"}}),
            json({{"category", ""}}));

  const json finished = events_.payloads("scan_finished")[0];
  EXPECT_EQ(finished["payload"]["unique"], 12);
  EXPECT_EQ(finished["plugins"], data("vst_scan_results"));
  ASSERT_EQ(finished["plugins"].size(), 12u);
  // By lower-cased path (".../fx/..." before ".../Synth.vst3"), then name.
  EXPECT_EQ(finished["plugins"][0]["path"], tree.at("fx/0/Echo.vst3"));
  EXPECT_EQ(finished["plugins"][10]["name"], "Velmor Synth");
  EXPECT_EQ(finished["plugins"][11]["path"], synth);
  for (const auto& p : finished["plugins"]) {
    EXPECT_EQ(p.size(), 4u) << p.dump();  // format, identifier, name, path
    EXPECT_EQ(p["format"], "vst3");
  }
  EXPECT_EQ(data("vst_scan_status")["discovered_count"], 12);
}

TEST_F(ScanCommandTest, ACrashingBundleFailsTheScanAndTheNextScanRuns) {
  PluginTree crashing;
  crashing.bundle("Crash", "Crash.vst3");
  PluginTree good;
  good.bundle("Echo", "Echo.vst3");
  services_.scan_jobs.program = realProgram();
  ASSERT_TRUE(data("start_vst_scan", {{"directories", {crashing.root()}}, {"includeDefault", false}})["accepted"]);
  ASSERT_TRUE(threads_.waitForEnded(1));
  const auto failed = events_.payloads("scan_failed");
  ASSERT_EQ(failed.size(), 1u);
  // SIGSEGV; a scanner built with a sanitizer catches it and exits with a code of its own.
  const std::string error = failed[0]["error"];
  EXPECT_TRUE(error == "scanner exited with status signal: 11 (SIGSEGV)" ||
              (error.rfind("scanner exited with status exit code: ", 0) == 0 &&
               error != "scanner exited with status exit code: 0"))
      << error;
  EXPECT_EQ(failed[0]["error_payload"]["i18n_key"], "error.scan.process_exit_failed");
  EXPECT_EQ(data("vst_scan_status")["status"], "failed");

  EXPECT_EQ(data("start_vst_scan", {{"directories", {good.root()}}, {"includeDefault", false}})["job_id"], 2);
  ASSERT_TRUE(threads_.waitForEnded(2));
  EXPECT_EQ(data("vst_scan_status")["status"], "finished");
  EXPECT_EQ(data("vst_scan_results").size(), 1u);
}

TEST_F(ScanCommandTest, EachBadFolderIsAWarningAndOnlyNoUsableFolderFailsTheScan) {
  PluginTree tree;
  tree.bundle("Echo", "good/Echo.vst3");
  const std::string good = tree.at("good");
  struct Entry {
    std::string folder;
    const char* reason;  // empty: scanned
  };
  const Entry entries[] = {
      {good + std::string("\0", 1) + "/x", "the folder name contains a NUL character"},
      {"plugins/vst3", "not an absolute path"},
      {tree.at("missing"), "no such folder"},
      {good, ""},
  };
  json folders = json::array();
  for (const auto& e : entries) folders.push_back(e.folder);
  services_.scan_jobs.program = realProgram();
  ASSERT_EQ(data("start_vst_scan", {{"directories", folders}, {"includeDefault", false}})["job_id"], 1);
  ASSERT_TRUE(threads_.waitForEnded(1));
  std::vector<json> warned;
  for (const auto& w : events_.payloads("scan_warning"))
    warned.push_back({w["payload"]["folder"], w["payload"]["reason"]});
  std::vector<json> expected;
  for (const auto& e : entries) {
    if (*e.reason) expected.push_back({e.folder, e.reason});
  }
  EXPECT_EQ(warned, expected);
  EXPECT_EQ(events_.names().back(), "scan_finished");
  EXPECT_EQ(data("vst_scan_results").size(), 1u);
  EXPECT_EQ(data("vst_scan_results")[0]["path"], good + "/Echo.vst3");

  // Nothing usable left: the scan fails with a text naming each refused folder.
  folders.erase(folders.end() - 1);
  ASSERT_EQ(data("start_vst_scan", {{"directories", folders}, {"includeDefault", false}})["job_id"], 2);
  ASSERT_TRUE(threads_.waitForEnded(2));
  const auto failed = events_.payloads("scan_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["error"], "Nothing to scan: every folder given was refused: " + good +
                                    "\\0/x (the folder name contains a NUL character); plugins/vst3 (not an absolute "
                                    "path); " +
                                    tree.at("missing") + " (no such folder)");
  EXPECT_EQ(data("vst_scan_status")["status"], "failed");
}

// Waits until the scanner's log names `path` as the module it has gone into.
bool scannerEntered(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& line : linesSince(testLogDir() + "/scanner.jsonl", 0)) {
      const json record = json::parse(line, nullptr, false);
      if (record.is_object() && record.value("event", "") == "scan.module.loading" &&
          record["payload"].value("path", "") == path) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(ScanCommandTest, ACancelOfAScanHeldInAHangingModuleEndsItCancelled) {
  PluginTree hanging;
  hanging.bundle("Hang", "Hang.vst3");
  services_.scan_jobs.program = realProgram();
  services_.scan_jobs.timings = timingsFor("forced");
  ASSERT_TRUE(data("start_vst_scan", {{"directories", {hanging.root()}}, {"includeDefault", false}})["accepted"]);
  ASSERT_TRUE(scannerEntered(hanging.at("Hang.vst3")));
  EXPECT_EQ(data("cancel_vst_scan"), json({{"accepted", true}}));
  ASSERT_TRUE(threads_.waitForEnded(1));
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"scan_started", "scan_cancelling", "scan_cancelled"}));
  // Killed in the module: nothing of the scanner's own end to pass on.
  EXPECT_EQ(events_.payloads("scan_cancelled"), std::vector<json>{json({{"job_id", 1}, {"plugins", json::array()}})});
  const json status = data("vst_scan_status");
  EXPECT_EQ(status["status"], "cancelled");
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_EQ(status["cancel_requested"], false);
}

// The application's exit while a scan runs: its job, on the task threads, must end
// before the windows its events go to are gone. It sends nothing more, ends its
// scanner whatever the scanner is doing and reaps it.
TEST_F(ScanCommandTest, AnExitWhileAScanRunsEndsItsScannerAndSendsNothingMore) {
  const std::string finished =
      R"(out {"type":"event","event":"scan.finished","payload":{"scanId":1,"total":0,"unique":0}})";
  struct Case {
    const char* what;
    std::string script;   // for the fake scanner; empty: the real one, held in a module that never returns
    const char* awaited;  // the event after which the exit comes
    std::vector<std::string> events;
    std::string state;   // of the scan afterwards
    std::string status;  // how the scanner ended
  };
  const Case cases[] = {
      {"held in a module that never returns",
       "",
       "scan_started",
       {"scan_started"},
       "cancelled",
       "signal: 15 (SIGTERM)"},
      {"deaf to SIGTERM while it scans",
       "ignore-term\nnext\n" + kOk + "\nhang\n",
       "scan_started",
       {"scan_started"},
       "cancelled",
       "signal: 9 (SIGKILL)"},
      {"lingering after its end",
       "next\n" + kOk + "\n" + finished + "\nhang\n",
       "scan_finished",
       {"scan_started", "scan_finished"},
       "finished",
       "signal: 15 (SIGTERM)"},
  };
  // Kills after the end only long after the exit.
  services_.scan_jobs.timings.gentle_kill_after_end = std::chrono::hours(1);
  services_.scan_jobs.timings.forced_kill_after_end = std::chrono::hours(1);
  std::uint64_t job = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeScannerTree fake;
    PluginTree hanging;
    hanging.bundle("Hang", "Hang.vst3");
    if (c.script.empty()) {
      services_.scan_jobs.program = realProgram();
    } else {
      fake.script(c.script);
      services_.scan_jobs.program = fake.program();
    }
    auto pages = std::make_unique<EventLog>();
    services_.scan_jobs.send_event = pages->sink();
    velmor::commands::TaskThreads tasks;
    services_.scan_jobs.start_thread = [&tasks](std::function<void()> body, std::string* error) {
      return tasks.start(std::move(body), error);
    };
    services_.scan_jobs.stop = tasks.stop_token();
    const std::size_t stoppedBefore = events("scan.job.stopped").size();

    ASSERT_EQ(data("start_vst_scan", {{"directories", {hanging.root()}}, {"includeDefault", false}})["job_id"], ++job);
    ASSERT_TRUE(pages->waitFor(c.awaited));
    if (c.script.empty()) {
      ASSERT_TRUE(scannerEntered(hanging.at("Hang.vst3")));
    } else {
      // It has read the begin request.
      for (int i = 0; i < 6000 && fake.received().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(fake.received().size(), 1u);
    }
    const int pid = pages->payloads("scan_started").at(0)["pid"];

    // The event loop has ended.
    ASSERT_EQ(tasks.stop(std::chrono::seconds(60)), 0u) << "the scan job outlived the exit";
    const auto sent = pages->names();
    pages.reset();  // as the windows go with the application
    EXPECT_EQ(sent, c.events);
    EXPECT_EQ(::kill(pid, 0), -1) << "the scanner still runs or was never reaped";
    EXPECT_EQ(errno, ESRCH);
    const json status = data("vst_scan_status");
    EXPECT_EQ(status["status"], c.state);
    EXPECT_EQ(status["child_pid"], nullptr);
    const auto stopped = events("scan.job.stopped");
    ASSERT_EQ(stopped.size(), stoppedBefore + 1);
    EXPECT_EQ(stopped.back()["payload"], json({{"job_id", job}, {"pid", pid}, {"status", c.status}}));
  }
}

}  // namespace
