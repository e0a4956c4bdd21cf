#include <gtest/gtest.h>

#include <regex>

#include "HostLogCapture.h"
#include "ipc/Log.h"
#include "plugins/Vst3HostLog.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::HostLogCapture;

TEST(Vst3HostLog, LineShape) {
  struct Case {
    std::string name;
    const char* operation;
    std::string detail;
    const char* tail;  // what follows the thread id
  };
  const Case cases[] = {
      {"Synth", "IComponent::initialize", "tresult=0", "[plugin=Synth] IComponent::initialize | tresult=0\n"},
      {"", "IComponent::getState", "tresult=1", "[plugin=<unknown>] IComponent::getState | tresult=1\n"},
      {"Synth", "IPlugView::removed", "", "[plugin=Synth] IPlugView::removed\n"},
      {"Synth", nullptr, "x", "[plugin=Synth] unknown | x\n"},
      // The line is for people reading a debugger: nothing is escaped.
      {"A \"B\"", "op", "say \"hi\"\\", "[plugin=A \"B\"] op | say \"hi\"\\\n"},
  };
  const std::regex head(R"(^\[VST3 HOST\]\[ts=\d+\]\[tid=(\d+)\](.*)$)");
  for (const auto& c : cases) {
    const std::string line = formatHostLogLine(c.name, c.operation, c.detail);
    std::smatch m;
    const std::string flat = line.substr(0, line.size() - 1);
    ASSERT_TRUE(std::regex_match(flat, m, head)) << line;
    EXPECT_EQ(std::stoull(m[1].str()), IPC::currentThreadId()) << line;
    EXPECT_EQ(m[2].str() + "\n", c.tail) << line;
    EXPECT_EQ(line.back(), '\n');
  }
}

TEST(Vst3HostLog, TresultTexts) {
  struct Case {
    const char* message;
    std::int32_t result;
    const char* text;
  };
  const Case cases[] = {
      {"IComponent::initialize failed", 1, "IComponent::initialize failed (tresult=1)"},
      {"IEditController::initialize failed", 2, "IEditController::initialize failed (tresult=2)"},
      {nullptr, -1, "VST3 error (tresult=-1)"},
      {"", 4, " (tresult=4)"},
      {"x", INT32_MIN, "x (tresult=-2147483648)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTresultError(c.message, c.result), c.text);
  EXPECT_EQ(tresultDetail(3), "tresult=3");
}

// One call writes a "debug" record without a command and then the debugger line;
// plug-in text that would break a JSON line is escaped in the record only.
TEST(Vst3HostLog, RecordAndLineOfOneCall) {
  struct Case {
    std::string name;
    const char* operation;
    std::string detail;
    const char* recordPlugin;
    const char* recordDetail;
    const char* event;
  };
  const Case cases[] = {
      {"", "setupProcessor::getBusCount", "", "<unknown>", "", "setupProcessor::getBusCount"},
      {"Syn\"th", "IConnectionPoint::connect", "a \"quoted\" \\ detail", "Syn\"th", "a \"quoted\" \\ detail",
       "IConnectionPoint::connect"},
      {"Bad\x01name\xff", nullptr, "line\nbreak \xc3", "Bad\x01name\xEF\xBF\xBD", "line\nbreak \xEF\xBF\xBD",
       "unknown"},
  };
  for (const auto& c : cases) {
    HostLogCapture capture;
    logHostCall(c.name, c.operation, c.detail);
    const auto lines = capture.recordLines();
    ASSERT_EQ(lines.size(), 1u) << c.event;
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << lines[0];
    const auto& r = records[0];
    EXPECT_EQ(r["level"], "debug");
    EXPECT_EQ(r["event"], c.event);
    EXPECT_FALSE(r.contains("command")) << lines[0];
    ASSERT_TRUE(r["payload"].is_object());
    EXPECT_EQ(r["payload"].size(), 2u);
    EXPECT_EQ(r["payload"]["plugin"], c.recordPlugin);
    EXPECT_EQ(r["payload"]["detail"], c.recordDetail);
    // "plugin" comes before "detail" in the text.
    EXPECT_LT(lines[0].find("\"plugin\""), lines[0].find("\"detail\"")) << lines[0];

    const auto debug = capture.debuggerLines();
    ASSERT_EQ(debug.size(), 1u);
    const std::string shown = c.name.empty() ? "<unknown>" : c.name;
    EXPECT_NE(debug[0].find("[plugin=" + shown + "] "), std::string::npos) << debug[0];
    if (!c.detail.empty()) {
      EXPECT_NE(debug[0].find(" | " + c.detail + "\n"), std::string::npos) << debug[0];
    }
  }
}

TEST(Vst3HostLog, TraceGoesToTheDebuggerOnly) {
  HostLogCapture capture;
  traceHostCall("Synth", "IComponentHandler::beginEdit", "id=3");
  EXPECT_TRUE(capture.recordLines().empty());
  ASSERT_EQ(capture.debuggerLines().size(), 1u);
  EXPECT_NE(capture.debuggerLines()[0].find("] IComponentHandler::beginEdit | id=3\n"), std::string::npos);
}
