// The scan manager: its transitions, the job-number check that keeps an old job
// from touching a new one, the cancel signal and the sorted results.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "scan/ScanManager.h"

using namespace velmor::scan;
using nlohmann::json;

namespace {

// Puts a scan manager through its public calls and compares the status it reports, with no scanner
// process behind it. A start hands out a job number that the later calls pass back, so a test
// plays a late job by passing an older or unused number. Cancelling runs over a separate channel
// whose sender is given to the manager. The last test breaks the manager's lock and checks what
// the calls still answer.
std::string state(const ScanManager& m) { return scan_job_state_name(m.status().status); }

TEST(ScanManager, TransitionsOfTheCurrentJobAndStaleJobsChangeNothing) {
  ScanManager m;
  EXPECT_EQ(m.status().to_json(), json({{"status", "idle"},
                                        {"job_id", nullptr},
                                        {"discovered_count", 0},
                                        {"child_pid", nullptr},
                                        {"cancel_requested", false},
                                        {"error", nullptr}}));
  EXPECT_FALSE(m.request_cancel());

  // Each step: what is done, then the state and whether a new start is refused.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* state;
    bool refused;
  };
  // The steps capture this by reference and read it when they run, so their order matters. It is 1
  // after the first start, which makes job + 7 the unused number 8, and 2 after the second, which
  // makes job - 1 the finished first job.
  std::uint64_t job = 0;
  const Step steps[] = {
      {"first start", [&] { job = *m.begin_job().job_id; }, "starting", true},
      {"running", [&] { m.mark_running(job); }, "running", true},
      {"a stale job fails", [&] { m.mark_failed(job + 7, "old"); }, "running", true},
      {"finished", [&] { m.mark_finished(job); }, "finished", false},
      {"second start", [&] { job = *m.begin_job().job_id; }, "starting", true},
      {"the old job finishes again", [&] { m.mark_cancelled(job - 1); }, "starting", true},
      {"the old job adds a plug-in",
       [&] {
         EXPECT_FALSE(m.add_plugin(job - 1, {"vst3", "X", "/x", "X"}));
       },
       "starting", true},
      {"the old job sets its pid", [&] { m.set_child_pid(job - 1, 99); }, "starting", true},
      {"failed", [&] { m.mark_failed(job, "scanner exited with status exit code: 2"); }, "failed", false},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(state(m), s.state) << s.what;
    // Just one step sets a pid, and it does so for an old job, so a value here would mean that the
    // 99 got through.
    EXPECT_EQ(m.status().child_pid, std::nullopt) << s.what;
    if (s.refused) {
      // Tried only in the busy states: after a finished or failed job the call would start a new
      // one and shift the numbers that later steps rely on.
      const auto before = m.status().job_id;
      EXPECT_EQ(m.begin_job().refusal, "scan is already running") << s.what;
      EXPECT_EQ(m.status().job_id, before) << s.what;
    }
  }
  EXPECT_EQ(m.status().error, "scanner exited with status exit code: 2");
  EXPECT_EQ(m.status().discovered_count, 0u);
  const auto third = m.begin_job();
  EXPECT_EQ(third.job_id, 3u);  // refusals used up no number
  EXPECT_EQ(m.status().error, std::nullopt);
}

TEST(ScanManager, ACancelReachesTheJobOnceWhenItsSenderComesEarlyOrLate) {
  struct Case {
    const char* name;
    bool cancelBeforeSender;
  };
  for (const Case c : {Case{"cancel after the sender", false}, Case{"cancel before the sender", true}}) {
    ScanManager m;
    const auto job = *m.begin_job().job_id;
    auto [sender, receiver] = make_cancel_channel();
    if (!c.cancelBeforeSender) m.set_cancel_sender(job, std::move(sender));
    EXPECT_TRUE(m.request_cancel()) << c.name;
    EXPECT_TRUE(m.request_cancel()) << c.name;
    // A cancel that came before the sender must be remembered by the manager and sent on when the
    // sender arrives. The sender is moved once per case, here or above.
    if (c.cancelBeforeSender) m.set_cancel_sender(job, std::move(sender));
    EXPECT_EQ(state(m), "cancelling") << c.name;
    EXPECT_TRUE(m.status().cancel_requested) << c.name;
    m.mark_running(job);  // the scanner was asked to scan: the cancel still stands
    EXPECT_EQ(state(m), "cancelling") << c.name;
    EXPECT_TRUE(receiver.try_take()) << c.name;
    // Two requests were accepted, but the job gets a single signal.
    EXPECT_FALSE(receiver.try_take()) << c.name;
    m.mark_cancelled(job);
    // Ending the job must also let go of the sender the manager held.
    EXPECT_TRUE(receiver.senders_gone()) << c.name;
    EXPECT_FALSE(m.status().cancel_requested) << c.name;
    EXPECT_FALSE(m.request_cancel()) << c.name;
  }
}

TEST(ScanManager, AStaleSenderIsDroppedAtOnce) {
  ScanManager m;
  const auto old = *m.begin_job().job_id;
  m.mark_finished(old);
  m.begin_job();
  auto [sender, receiver] = make_cancel_channel();
  m.set_cancel_sender(old, std::move(sender));
  EXPECT_TRUE(receiver.senders_gone());
}

TEST(ScanManager, ResultsAreUniqueAndSortedByPathThenNameIgnoringAsciiCase) {
  ScanManager m;
  const auto job = *m.begin_job().job_id;
  const ScannedPlugin found[] = {
      {"vst3", "1", "C:/VST3/b.vst3", "Same"},       {"vst3", "2", "C:/VST3/A/y.vst3", "Same"},
      {"vst3", "3", "C:/VST3/a/Y.vst3", "Same"},     {"vst3", "4", "C:/VST3/z.vst3", "Synth"},
      {"vst3", "5", "C:/VST3/z.vst3", "bass"},       {"vst3", "6", "C:/VST3/\xC3\x89.vst3", "E"},
      {"vst3", "1", "C:/VST3/b.vst3", "Same again"},  // same format, id and path
      {"vst3", "1", "C:/VST3/B.vst3", "Other case"},  // another path
  };
  std::vector<bool> added;
  for (const auto& p : found) added.push_back(m.add_plugin(job, p));
  // The seventh is refused although its name differs, as the name is not part of what makes an
  // entry unique. The eighth differs from the first only in the case of its path and is kept.
  EXPECT_EQ(added, (std::vector<bool>{true, true, true, true, true, true, false, true}));
  std::vector<std::string> ids;
  for (const auto& p : m.sorted_results()) ids.push_back(p.identifier + " " + p.name);
  // Ignoring case, the two a/y paths come first, then the two b paths, where "Other case" sorts
  // before "Same". On the z path "bass" precedes "Synth", which a comparison by plain bytes would
  // reverse. The last path starts with a byte above ASCII and so follows z.
  EXPECT_EQ(ids, (std::vector<std::string>{"2 Same", "3 Same", "1 Other case", "1 Same", "5 bass", "4 Synth", "6 E"}));
  EXPECT_EQ(m.status().discovered_count, 7u);
  EXPECT_EQ(plugins_to_json({found[0]}).dump(),
            R"([{"format":"vst3","identifier":"1","name":"Same","path":"C:/VST3/b.vst3"}])");
}

TEST(ScanManager, ABrokenLockRefusesStartsAndAnswersEmpty) {
  ScanManager m;
  const auto job = *m.begin_job().job_id;
  m.add_plugin(job, {"vst3", "1", "/a", "A"});
  try {
    // The exception destroys the guard while the stack unwinds, and from then on the manager
    // treats its lock as poisoned.
    auto guard = m.lock().take();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(m.begin_job().refusal, "scan state lock poisoned");
  EXPECT_FALSE(m.request_cancel());
  EXPECT_TRUE(m.sorted_results().empty());
  EXPECT_FALSE(m.add_plugin(job, {"vst3", "2", "/b", "B"}));
  // The status is a stand-alone failure report: the job and the plug-in added before the break no
  // longer show in it.
  EXPECT_EQ(m.status().to_json(), json({{"status", "failed"},
                                        {"job_id", nullptr},
                                        {"discovered_count", 0},
                                        {"child_pid", nullptr},
                                        {"cancel_requested", false},
                                        {"error", "scan state lock poisoned"}}));
}

}  // namespace
