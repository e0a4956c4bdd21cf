// The scan job against the scriptable fake scanner: how each way a scanner can
// behave ends the job, what the pages receive and what is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScanJobFixture.h"

using namespace VELMOR::TEST;
using velmor::scan::ScanJobState;

namespace {

// The {id} stands for the id of the request being answered. It matters because the job acts on a
// response only when it belongs to its own scan.begin: a refusal under {id} fails the job, while
// the same refusal under scan-cancel-1 changes nothing.
const std::string kOk = R"(out {"type":"response","id":"{id}","ok":true,"payload":{"accepted":true,"scanId":1}})";
const std::string kProgress =
    R"(out {"type":"event","event":"scan.progress","payload":{"scanId":1,"scanned":1,"path":"/p/A.vst3"}})";
// Later tests cut the four characters of the leading "out " off with substr(4) and parse the rest
// as JSON to get the payload they expect, so that prefix must keep its length. The same holds for
// kProgress.
const std::string kFound =
    R"(out {"type":"event","event":"scan.discovered","payload":{"scanId":1,"format":"vst3","identifier":"A1","path":"/p/A.vst3","name":"Alpha","category":"Fx","vendor":"Maker","pluginCategory":""}})";
const std::string kFinished =
    R"(out {"type":"event","event":"scan.finished","payload":{"scanId":1,"total":1,"unique":1}})";
const std::string kCancelled =
    R"(out {"type":"event","event":"scan.cancelled","payload":{"scanId":1,"total":0,"unique":0}})";

// Joins the actions into the text of script.txt, one to a line. The last one gets its newline too,
// so {"next", "hang"} becomes "next\nhang\n".
std::string lines(std::initializer_list<std::string> actions) {
  std::string out;
  for (const auto& a : actions) out += a + "\n";
  return out;
}

// Runs a job synchronously, so once run() returns a test can read the events, kills, status and
// caches without waiting. Settings such as timings_ and hold_on_ must be in place before the call,
// since run() copies them or captures the current logs as it builds the context.
class ScanJobTest : public EngineManagerTest {
 protected:
  // Runs one job to its end on this thread; the cancel, when asked for, is
  // accepted before the job has started.
  void run(const FakeScannerTree& tree, bool cancelFirst = false, std::vector<std::string> directories = {},
           bool includeDefault = true) {
    const auto begun = manager_.begin_job();
    // A failed ASSERT leaves only run(), not the test that called it, so the test's own
    // expectations are still evaluated afterwards.
    ASSERT_TRUE(begun.job_id);
    if (cancelFirst) {
      ASSERT_TRUE(manager_.request_cancel());
    }
    velmor::scan::ScanJobContext context;
    // The sink points at the EventLog that events_ owns at this moment, so a test wanting a new
    // log must replace events_ before calling run(). The event is recorded first and the sleep
    // comes after it, on the job's thread, so the delay holds up the job but not the log.
    context.settings.send_event = [this, sink = events_->sink()](const std::string& event, const json& payload) {
      sink(event, payload);
      // The job's thread held up in a page's event, as a loaded machine may hold it.
      if (event == hold_on_) std::this_thread::sleep_for(hold_for_);
    };
    context.settings.program = tree.program();
    context.settings.timings = timings_;
    context.settings.kill_group = kills_->killer();
    // The tests look at the outcome through the fixture's own manager_ and caches, so they depend
    // on what the job does through the context being visible there.
    context.manager = manager_;
    context.categories = categories_;
    context.vendors = vendors_;
    context.job_id = *begun.job_id;
    context.directories = std::move(directories);
    context.include_default = includeDefault;
    velmor::scan::run_scan_job(std::move(context));
  }

  // By default no kill is expected, which puts both the gentle and the forced kill a minute away.
  // A test whose scanner lingers has to set this itself, or it waits that long.
  velmor::scan::ScanTimings timings_ = timingsFor("");
  // Name of the event after which the sink sleeps for hold_for_.
  std::string hold_on_;
  std::chrono::milliseconds hold_for_{0};
  velmor::scan::ScanManager manager_;
  velmor::scan::PluginCategoryCache categories_;
  velmor::scan::PluginVendorCache vendors_;
  // Held by pointer because an EventLog contains a mutex and cannot be assigned. Replacing the
  // object is how the table test gets an empty log for each case, and the same goes for kills_.
  std::unique_ptr<EventLog> events_ = std::make_unique<EventLog>();
  std::unique_ptr<KillLog> kills_ = std::make_unique<KillLog>();
};

// Plays each script in a fresh tree and compares four results: the order of event names, the final
// state, the error text and the kinds of kill. A new way of ending needs only another row in the
// table.
TEST_F(ScanJobTest, EachWayAScannerEndsGivesItsEventsStateAndKills) {
  struct Case {
    const char* name;
    std::string script;
    // The cancel is already pending when the job starts, so these scripts have a second "next" to
    // take the cancel request after scan.begin.
    bool cancelFirst;
    std::vector<std::string> events;
    ScanJobState state;
    // Left empty when no scan_failed may be sent at all, as in the cases where a cancelled scanner
    // crashes or reports a failure and the job still ends as cancelled.
    std::string error;  // the technical message of scan_failed
    std::string key;    // and its i18n key
    // Used twice: it selects the timings for the run and is then compared with KillLog::pattern().
    // With "gentle" the gentle kill comes 250 ms after the end and the forced one a minute after;
    // with "gentle forced" they come at 250 and 700 ms.
    std::string kills;
  };
  const std::string f = "scan_started";
  // Expected events leave out standard-error progress and show a repeated plugin once. In the
  // first case the script sends kProgress, an err line, kFound twice and kFinished, yet the list
  // has one scan_progress and one plugin_found between the start and the finish.
  const Case cases[] = {
      {"finished",
       lines({"next", kOk, kProgress, "err inspecting", kFound, kFound, kFinished, "wait-eof"}),
       false,
       {f, "scan_progress", "plugin_found", "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"cancelled",
       lines({"next", kOk, "next", kCancelled, "wait-eof"}),
       true,
       {f, "scan_cancelling", "scan_cancelled"},
       ScanJobState::Cancelled,
       "",
       "",
       ""},
      {"failed by the scanner",
       lines({"next", kOk,
              R"(out {"type":"event","event":"scan.failed","payload":{"scanId":1,"message":"worker died"}})",
              "wait-eof"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "worker died",
       "error.scan.failed",
       ""},
      {"failed with the scanner's error",
       lines(
           {"next", kOk,
            R"(out {"type":"event","event":"scan.failed","payload":{"error":{"code":"VST_001","i18n_key":"error.scan.failed","technical_message":"walk failed"}}})",
            "wait-eof"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "walk failed",
       "error.scan.failed",
       ""},
      {"failed without a message",
       lines({"next", kOk, R"(out {"type":"event","event":"scan.failed"})", "wait-eof"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "scan failed",
       "error.scan.failed",
       ""},
      {"exit without an end event",
       lines({"next", kOk, kFound, "exit 0"}),
       false,
       {f, "plugin_found", "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"an end event just before an error exit",
       lines({"next", kOk, kFound, kFinished, "exit 3"}),
       false,
       {f, "plugin_found", "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"exit with an error code",
       lines({"next", kOk, "exit 3"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "scanner exited with status exit code: 3",
       "error.scan.process_exit_failed",
       ""},
      {"killed by a signal",
       lines({"next", kOk, "crash"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "scanner exited with status signal: 11 (SIGSEGV)",
       "error.scan.process_exit_failed",
       ""},
      // Held in a module that never comes back: the cancel was accepted, so the scan is cancelled.
      {"cancel ignored, then killed",
       lines({"ignore-term", "next", kOk, "next", "hang"}),
       true,
       {f, "scan_cancelling", "scan_cancelled"},
       ScanJobState::Cancelled,
       "",
       "",
       "forced"},
      {"cancel answered by a failure",
       lines(
           {"next", kOk, "next",
            R"(out {"type":"event","event":"scan.failed","payload":{"scanId":1,"message":"Plug-in module did not finish loading"}})",
            "wait-eof"}),
       true,
       {f, "scan_cancelling", "scan_cancelled"},
       ScanJobState::Cancelled,
       "",
       "",
       ""},
      {"cancelled, then the scanner crashed",
       lines({"next", kOk, "next", "crash"}),
       true,
       {f, "scan_cancelling", "scan_cancelled"},
       ScanJobState::Cancelled,
       "",
       "",
       ""},
      {"a scan finished as the cancel came",
       lines({"next", kOk, "next", kFinished, "wait-eof"}),
       true,
       {f, "scan_cancelling", "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"lingering after the end",
       lines({"next", kOk, kFinished, "hang"}),
       false,
       {f, "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       "gentle"},
      {"lingering, deaf to the gentle kill",
       lines({"ignore-term", "next", kOk, kFinished, "hang"}),
       false,
       {f, "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       "gentle forced"},
      {"a line that is no JSON",
       lines({"next", "out not json", "hang"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "malformed json from scanner",
       "error.scan.malformed_response",
       "forced"},
      {"a blank line",
       lines({"next", "out", "hang"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "malformed json from scanner",
       "error.scan.malformed_response",
       "forced"},
      {"a line over the cap",
       lines({"next", kOk, "long 1100000", "hang"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "malformed json from scanner",
       "error.scan.malformed_response",
       "forced"},
      {"a long line under the cap",
       lines({"next", kOk, "long 1000000", kFinished, "wait-eof"}),
       false,
       {f, "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"begin refused",
       lines({"next", R"(out {"type":"response","id":"{id}","ok":false})", "hang"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "scan.begin failed",
       "error.scan.failed",
       "forced"},
      {"begin refused with the scanner's error",
       lines(
           {"next",
            R"(out {"type":"response","id":"{id}","ok":false,"error":{"code":"BUSY","message":"Scan is already running"}})",
            "hang"}),
       false,
       {f, "scan_failed"},
       ScanJobState::Failed,
       "Scan is already running",
       "error.scan.failed",
       "forced"},
      {"a refused folder is a warning, the scan goes on",
       lines(
           {"next", kOk,
            R"(out {"type":"event","event":"scan.folder.refused","payload":{"scanId":1,"folder":"rel","reason":"not an absolute path"}})",
            kFinished, "wait-eof"}),
       false,
       {f, "scan_warning", "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"a response to another request is ignored",
       lines({"next", R"(out {"type":"response","id":"scan-cancel-1","ok":false})", kFinished, "wait-eof"}),
       false,
       {f, "scan_finished"},
       ScanJobState::Finished,
       "",
       "",
       ""},
      {"lines after the end still count",
       lines({"next", kOk, kFinished, kFound, "wait-eof"}),
       false,
       {f, "scan_finished", "plugin_found"},
       ScanJobState::Finished,
       "",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScannerTree tree;
    tree.script(c.script);
    // A new manager keeps the previous case's job from affecting begin_job() or the status read
    // below. The two caches are not reset and carry over from case to case, so this test makes no
    // claim about them.
    manager_ = {};
    events_ = std::make_unique<EventLog>();
    kills_ = std::make_unique<KillLog>();
    // Must come before run(), which copies timings_ into the job's settings.
    timings_ = timingsFor(c.kills);
    run(tree, c.cancelFirst);
    EXPECT_EQ(events_->names(), c.events);
    const auto status = manager_.status();
    // Comparing the names instead of the enum values makes a failure print readable states.
    EXPECT_STREQ(velmor::scan::scan_job_state_name(status.status), velmor::scan::scan_job_state_name(c.state));
    // Whatever the ending, a finished job leaves no child pid and no pending cancel behind, even
    // in the cases where the cancel was accepted before the start.
    EXPECT_EQ(status.child_pid, std::nullopt);
    EXPECT_FALSE(status.cancel_requested);
    const auto failed = events_->payloads("scan_failed");
    // A missing scan_failed is already reported by the comparison of names, so the branch below
    // only keeps failed[0] from being read on an empty vector. The same message has to appear in
    // the event's error, in its technical_message and in the manager's status.
    if (c.error.empty()) {
      EXPECT_TRUE(failed.empty());
    } else if (!failed.empty()) {
      EXPECT_EQ(failed[0]["error"], c.error);
      EXPECT_EQ(failed[0]["error_payload"]["technical_message"], c.error);
      EXPECT_EQ(failed[0]["error_payload"]["i18n_key"], c.key);
      EXPECT_EQ(status.error, c.error);
    }
    // Repeats are folded, so this checks which kinds of kill came and in what order, not how many
    // times each was sent.
    EXPECT_EQ(kills_->pattern(), c.kills);
  }
}

// Both kill times pass while the job's thread is stuck in the page's event. The forced kill must
// not be taken straight away just because it is due as well: the gentle one still has to go out
// before it.
TEST_F(ScanJobTest, AJobHeldUpPastBothKillsStillAsksALingeringScannerToGoFirst) {
  FakeScannerTree tree;
  tree.script(lines({"ignore-term", "next", kOk, kFinished, "hang"}));
  timings_ = timingsFor("gentle forced");
  hold_on_ = "scan_finished";
  // Twice 700 ms is 1400 ms, well beyond the 250 ms of the gentle kill and the 700 ms of the
  // forced one.
  hold_for_ = timings_.forced_kill_after_end * 2;
  run(tree);
  EXPECT_EQ(events_->names(), (std::vector<std::string>{"scan_started", "scan_finished"}));
  EXPECT_EQ(kills_->pattern(), "gentle forced");
}

// Follows one plugin through the whole job: the request the scanner reads, the events built from
// its answers, the final plugin list, and what the caches and the manager keep.
TEST_F(ScanJobTest, EventsCarryTheScannersPayloadsAndTheCachesLearn) {
  FakeScannerTree tree;
  // The doubled backslash puts the characters \xE9 in the script as text, for the fake scanner to
  // turn into a lone byte. That byte is not valid UTF-8, and each one arrives as U+FFFD.
  tree.script(lines({"next", kOk, kProgress, "err inspecting \\xE9t\\xE9", kFound, kFinished, "wait-eof"}));
  // The space in " b" is deliberate input: the folder must reach the scanner untrimmed.
  run(tree, false, {"/a", " b"}, false);
  ASSERT_EQ(tree.received().size(), 1u);
  // The whole line can be compared as text because nlohmann::json keeps object keys sorted, which
  // is why "class" comes first and "type" last.
  EXPECT_EQ(
      tree.received()[0],
      R"({"class":"heavy","cmd":"scan.begin","id":"scan-begin-1","payload":{"directories":["/a"," b"],"includeDefault":false},"type":"request"})");

  const json found = json::parse(kFound.substr(4))["payload"];
  const auto started = events_->payloads("scan_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["job_id"], 1);
  EXPECT_GT(started[0]["pid"].get<int>(), 0);
  EXPECT_EQ(events_->payloads("plugin_found"), std::vector<json>{json({{"job_id", 1}, {"payload", found}})});
  const auto progress = events_->payloads("scan_progress");
  // One entry comes from the scan.progress event and the other from standard error. They travel
  // through separate pipes and may arrive in either order, so each is searched for instead of
  // being read by index.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      json({{"job_id", 1}, {"payload", json::parse(kProgress.substr(4))["payload"]}})),
            progress.end());
  // Bytes that are no UTF-8 reach the page replaced, and the scan goes on.
  EXPECT_NE(std::find(progress.begin(), progress.end(), json({{"job_id", 1}, {"stderr", "inspecting \uFFFDt\uFFFD"}})),
            progress.end());
  // The finish event lists each plugin with these four fields only. The vendor and category from
  // the scanner's payload are left out, though plugin_found passes that payload on whole.
  const json plugins =
      json::array({{{"format", "vst3"}, {"identifier", "A1"}, {"name", "Alpha"}, {"path", "/p/A.vst3"}}});
  EXPECT_EQ(events_->payloads("scan_finished"),
            std::vector<json>{json(
                {{"job_id", 1}, {"plugins", plugins}, {"payload", {{"scanId", 1}, {"total", 1}, {"unique", 1}}}})});
  // The cached category is taken from pluginCategory and not from the category field, which holds
  // "Fx" in kFound.
  EXPECT_EQ(categories_.lookup("/p/A.vst3"), "");
  EXPECT_EQ(vendors_.lookup("/p/A.vst3"), "Maker");
  EXPECT_EQ(manager_.status().discovered_count, 1u);
}

// Seven discoveries go in and four count. The one without an identifier, the exact repeat of I2
// and the payload that is no object are dropped. I3 counts although it shares its path with I2, so
// the path alone does not make a duplicate.
TEST_F(ScanJobTest, DiscoveredPluginsAreCheckedBeforeTheyCount) {
  // The trailing "}}" closes the payload and then the event, so the fields passed in must not
  // close either. No scanId is given, and the lines are accepted without one.
  auto discovered = [](const std::string& fields) {
    return R"(out {"type":"event","event":"scan.discovered","payload":{"format":"vst3",)" + fields + "}}";
  };
  FakeScannerTree tree;
  tree.script(lines(
      {"next", kOk, discovered(R"("identifier":"I1","path":"","name":"No path","pluginCategory":"x","vendor":"v")"),
       discovered(R"("identifier":"","path":"/p/N.vst3","name":"No id","pluginCategory":"x")"),
       discovered(
           R"("identifier":"I2","path":"/p/B.vst3","name":"Bee","pluginCategory":"virtual_instrument","vendor":7)"),
       discovered(
           R"("identifier":"I2","path":"/p/B.vst3","name":"Bee","pluginCategory":"virtual_instrument","vendor":7)"),
       discovered(R"("identifier":"I3","path":"/p/B.vst3","name":"Bee 2","pluginCategory":null,"vendor":"Hive")"),
       R"(out {"type":"event","event":"scan.discovered","payload":"not an object"})",
       "out {\"type\":\"event\",\"event\":\"scan.discovered\",\"payload\":{\"format\":\"vst3\",\"identifier\":\"I4\","
       "\"path\":\"/p/C.vst3\",\"name\":\"Caf\\xE9\"}}",
       kFinished, "wait-eof"}));
  run(tree);
  std::vector<std::string> names;
  for (const auto& p : events_->payloads("plugin_found")) names.push_back(p["payload"]["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"No path", "Bee", "Bee 2", "Caf\uFFFD"}));
  // The plugin named "No path" is announced and counted, but the caches are keyed by path, so its
  // category is not stored.
  EXPECT_EQ(categories_.lookup(""), std::nullopt);
  // A discovery dropped for its missing identifier must not leave its category behind either.
  EXPECT_EQ(categories_.lookup("/p/N.vst3"), std::nullopt);
  EXPECT_EQ(categories_.lookup("/p/B.vst3"), "virtual_instrument");  // a later null keeps it
  EXPECT_EQ(vendors_.lookup("/p/B.vst3"), "Hive");                   // a number recorded nothing
  EXPECT_EQ(manager_.status().discovered_count, 4u);
}

// With no scanner to launch, scan_failed is the only event and scan_started is never sent. The log
// has to show where the scanner was looked for.
TEST_F(ScanJobTest, WithoutAScannerTheJobFailsBeforeItStarts) {
  FakeScannerTree tree(false);
  run(tree);
  EXPECT_EQ(events_->names(), std::vector<std::string>{"scan_failed"});
  const auto failed = events_->payloads("scan_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["error"], "velmor_scanner executable not found");
  EXPECT_EQ(failed[0]["error_payload"]["i18n_key"], "error.scan.scanner_unavailable");
  EXPECT_EQ(failed[0]["error_payload"]["code"], "VST_001");
  EXPECT_STREQ(velmor::scan::scan_job_state_name(manager_.status().status), "failed");
  const auto init = initLines();
  // Guards the size() - 2 index below, which would wrap around on a shorter log.
  ASSERT_GE(init.size(), 2u);
  // The first place tried is the folder of the program itself.
  const std::string beside = std::filesystem::path(tree.program()).parent_path() / "velmor_scanner";
  EXPECT_EQ(init.front(), "scanner candidate: " + beside + " exists=false");
  // Everything before the last two lines must be a candidate that does not exist, so a real
  // scanner in one of the other searched places would fail this test. Writing i + 2 < size()
  // avoids an unsigned subtraction.
  for (std::size_t i = 0; i + 2 < init.size(); ++i) {
    EXPECT_EQ(init[i].rfind("scanner candidate: ", 0), 0u) << init[i];
    EXPECT_NE(init[i].find(" exists=false"), std::string::npos) << init[i];
  }
  EXPECT_EQ(init[init.size() - 2], "scanner executable not found");
  EXPECT_EQ(init.back(), "scanner startup failed: executable not found");
}

// Runs job 1 after job 2 has become the current one. What the scanner reports about vendors is
// still worth keeping, but the newer job's status must stay as begin_job() left it.
TEST_F(ScanJobTest, AJobNoLongerCurrentStillFillsTheCachesButChangesNothing) {
  FakeScannerTree tree;
  tree.script(lines({"next", kOk, kFound, kFinished, "wait-eof"}));
  const auto first = manager_.begin_job();
  // Ends the first job, so that the next begin_job() can hand out id 2.
  manager_.mark_failed(*first.job_id, "given up");
  const auto second = manager_.begin_job();
  ASSERT_EQ(second.job_id, 2u);
  // Built by hand because run() would begin a job of its own and use that id, while this context
  // needs the outdated one.
  velmor::scan::ScanJobContext context;
  context.settings.send_event = events_->sink();
  context.settings.program = tree.program();
  context.manager = manager_;
  context.categories = categories_;
  context.vendors = vendors_;
  context.job_id = *first.job_id;
  context.settings.timings = timingsFor("");
  velmor::scan::run_scan_job(std::move(context));

  // The script does send kFound, but a discovery of a job that is no longer current is not
  // announced. The start and finish still are, under the old job id.
  EXPECT_EQ(events_->names(), (std::vector<std::string>{"scan_started", "scan_finished"}));
  for (const auto& e : events_->all()) EXPECT_EQ(e["payload"]["job_id"], 1) << e.dump();
  EXPECT_EQ(vendors_.lookup("/p/A.vst3"), "Maker");
  const auto status = manager_.status();
  // Job 2 is untouched: the old job's finish did not change its state, its plugin was not counted
  // here, and its process id was not recorded.
  EXPECT_EQ(status.job_id, 2u);
  EXPECT_STREQ(velmor::scan::scan_job_state_name(status.status), "starting");
  EXPECT_EQ(status.discovered_count, 0u);
  EXPECT_EQ(status.child_pid, std::nullopt);
}

}  // namespace
