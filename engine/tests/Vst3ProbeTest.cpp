/*
 * Runs the probe executable as a child process on one test bundle at a time and checks its exit
 * code, the single JSON line it prints and the records it leaves in engine.jsonl. runProbe gathers
 * these into a ProbeRun, and the tests compare that with tables of expected outcomes. Each run
 * gets its own log directory, so the records belong to one bundle only. The order inside runProbe
 * matters: the line is read first, then the exit awaited, then the log opened.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

#include "HostedBundle.h"
#include "TempDir.h"
#include "os/ChildProcess.h"

using VELMOR::TEST::TempDir;
using VELMOR::TEST::testBundlePath;

namespace {

// What one run left behind. exitCode stays -1 when the probe did not start or gave no exit code in
// time, a value that no test expects.
struct ProbeRun {
  int exitCode = -1;
  // Null when no line came and a discarded value when the line did not parse. is_object() is false
  // for both, and value() throws on anything but an object, so test that first where a run may
  // have failed.
  nlohmann::json info;
  std::vector<nlohmann::json> records;  // engine.jsonl, every line parsed
};

// Reports trouble through ADD_FAILURE and EXPECT, because googletest's ASSERT macros need a
// function that returns void. A caller therefore gets a ProbeRun back even after a failure.
ProbeRun runProbe(const std::string& bundlePath) {
  ProbeRun run;
  TempDir logs;
  VELMOR::OS::ChildProcess probe;
  VELMOR::OS::ChildProcess::Options options;
  options.argv = {VELMOR_VST3_PROBE_PATH, bundlePath};
  options.env = {{"VELMOR_LOG_DIR", logs.path()}};
  std::string error;
  if (!probe.start(options, &error)) {
    ADD_FAILURE() << error;
    return run;
  }
  const auto line = probe.readLine(std::chrono::seconds(30));
  run.exitCode = probe.wait(std::chrono::seconds(30)).value_or(-1);
  EXPECT_TRUE(line.has_value()) << bundlePath;
  // One line and nothing more, whatever the plug-in prints (that goes to standard error).
  const auto more = probe.readLine(std::chrono::seconds(5));
  EXPECT_FALSE(more.has_value()) << bundlePath << ": " << more.value_or("");
  if (line) {
    // The last argument turns exceptions off: broken text gives a discarded value, which the next
    // check reports, and the remaining bundles of the calling test still run.
    run.info = nlohmann::json::parse(*line, nullptr, false);
    EXPECT_TRUE(run.info.is_object()) << *line;
  }
  // Opened only after the wait, so that a probe which has ended has written its last record.
  std::istringstream log(VELMOR::TEST::readFile(logs.file("engine.jsonl")));
  std::string record;
  while (std::getline(log, record)) {
    auto parsed = nlohmann::json::parse(record, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "engine.jsonl line is no JSON: " << record;
    run.records.push_back(parsed);
  }
  return run;
}

// The event names of the debug records, in file order. Records of other levels are left out, and a
// debug record without an event gives an empty string, which shows up in a comparison.
std::vector<std::string> debugEvents(const ProbeRun& run) {
  std::vector<std::string> out;
  for (const auto& r : run.records) {
    if (r.is_object() && r.value("level", "") == "debug") out.push_back(r.value("event", ""));
  }
  return out;
}

}  // namespace

// The probe is how a developer checks a bundle by hand: it must give every
// bundle's outcome on one parseable line.
TEST(Vst3Probe, EachBundleOnOneLine) {
  // Exit code 0 means loaded and processing, 1 that the module opened but no plug-in runs.
  // lastError is a column of its own because it may be set on success too: SineTwoClasses exits
  // with 0 and still reports a failed initialize.
  struct Case {
    const char* bundle;
    int exitCode;
    const char* category;
    const char* buses;
    const char* lastError;
  };
  // The rows with this text also expect an empty category and empty buses, unlike the set-up
  // failures further down.
  const char* noClass = "No suitable VST3 audio effect class found";
  const Case cases[] = {
      {"Sine", 0, "virtual_instrument", "audioIn=0, audioOut=1, midiIn=1", ""},
      {"Gain", 0, "", "audioIn=1, audioOut=1, midiIn=0", ""},
      {"SineTwoClasses", 0, "virtual_instrument", "audioIn=0, audioOut=1, midiIn=1",
       "IComponent::initialize failed (tresult=1)"},
      {"SineNoAudioClass", 1, "", "", noClass},
      {"SineControllerFails", 1, "", "", noClass},
      {"SineNoControllerClass", 1, "", "", noClass},
      {"SineNoPluginBase", 1, "", "", noClass},
      {"SineNoProcessor", 1, "", "", noClass},
      {"SineCreateFails", 1, "", "", noClass},
      {"SineNoConnection", 0, "virtual_instrument", "audioIn=0, audioOut=1, midiIn=1", ""},
      {"SineGetStateFalse", 0, "virtual_instrument", "audioIn=0, audioOut=1, midiIn=1", ""},
      {"GainDeclaredInstrument", 0, "", "audioIn=1, audioOut=1, midiIn=0", ""},
      {"GainNoInputTwoOutputs", 0, "virtual_instrument", "audioIn=0, audioOut=2, midiIn=0", ""},
      {"GainArrangementsRefused", 0, "", "audioIn=1, audioOut=1, midiIn=0",
       "setBusArrangements rejected (continuing with plugin default layout), primary=1, fallback=1"},
      // A failed set-up keeps the classification it reached.
      {"GainNo32Bit", 1, "", "audioIn=1, audioOut=1, midiIn=0", "Plugin does not support 32-bit float processing"},
      {"GainSetupFails", 1, "", "audioIn=1, audioOut=1, midiIn=0", "setupProcessing failed"},
      {"GainSetActiveFails", 1, "", "audioIn=1, audioOut=1, midiIn=0", "component->setActive(true) failed"},
      {"GainSetProcessingFails", 1, "", "audioIn=1, audioOut=1, midiIn=0", "processor->setProcessing(true) failed"},
      // The toolkit's default answer: the plug-in loads.
      {"GainSetProcessingNotImplemented", 0, "", "audioIn=1, audioOut=1, midiIn=0", ""},
      // Plug-ins that throw while their classes are read, and that print to standard output.
      {"Throws", 1, "", "", "Plugin threw an exception while loading: class table is damaged"},
      {"Chatty", 1, "", "", noClass},
  };
  for (const auto& c : cases) {
    const ProbeRun run = runProbe(testBundlePath(c.bundle));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.bundle;
    // runProbe has already recorded the failure; going on would make value() throw and lose the
    // remaining bundles.
    if (!run.info.is_object()) continue;
    // The default "?" differs from every expected text, so a missing key fails even in the rows
    // that expect an empty string.
    EXPECT_EQ(run.info.value("pluginCategory", "?"), c.category) << c.bundle;
    EXPECT_EQ(run.info.value("categoryBuses", "?"), c.buses) << c.bundle;
    EXPECT_EQ(run.info.value("lastError", "?"), c.lastError) << c.bundle;
    EXPECT_EQ(run.info.value("loaded", false), c.exitCode == 0) << c.bundle;
    EXPECT_EQ(run.info.value("processing", false), c.exitCode == 0) << c.bundle;
    EXPECT_FALSE(run.records.empty()) << c.bundle;
  }
}

// Compares the whole list, so a call that is added, lost or moved fails. The list runs past the
// load into the teardown, which ends with the disconnect and the handler being cleared.
TEST(Vst3Probe, EngineLogHoldsTheCallsInOrder) {
  const ProbeRun run = runProbe(testBundlePath("Sine"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.info.value("plugin", ""), "Velmor Sine");
  const std::vector<std::string> expected = {
      "IPlugInterfaceSupport::isPlugInterfaceSupported",
      "IComponent::initialize",
      "classifyPluginCategory",
      "IDataExchangeReceiver availability",
      "IConnectionPoint availability",
      "IConnectionPoint::notify",
      "IConnectionPoint::connect",
      "IComponent::getState",
      "IEditController::setComponentState",
      "setupProcessor::getBusCount",
      "IComponent::getBusInfo(output)",
      "IAudioProcessor::setBusArrangements(primary)",
      "IComponent::activateBus(output)",
      "IComponent::activateBus(event input)",
      "IAudioProcessor::getLatencySamples",
      "IAudioProcessor::setProcessing(true)",
      "IConnectionPoint::disconnect",
      "IEditController::setComponentHandler(nullptr)",
  };
  EXPECT_EQ(debugEvents(run), expected);
  for (const auto& r : run.records) EXPECT_FALSE(r.contains("command")) << r.dump();
}

TEST(Vst3Probe, RefusesWhatIsNoModule) {
  struct Case {
    std::string path;
  };
  // The lone quote is a path that must be escaped in the JSON line and come back unchanged after
  // parsing.
  const Case cases[] = {{testBundlePath("Missing")}, {testBundlePath("NoEntry")}, {"\""}};
  for (const auto& c : cases) {
    const ProbeRun run = runProbe(c.path);
    // 2 stands apart from the 1 of a module that opens but holds no usable plug-in.
    EXPECT_EQ(run.exitCode, 2) << c.path;
    EXPECT_EQ(run.info.value("error", ""), "Failed to load VST3 module") << c.path;
    EXPECT_EQ(run.info.value("path", ""), c.path) << c.path;
  }
}

// Class names come from plug-in code: quotes, control bytes and broken text must
// not break the probe's line or a log record.
TEST(Vst3Probe, PluginTextsStayValidJson) {
  // Both ends of the name are compared, after parsing has undone the JSON escapes. An empty suffix
  // fits any name.
  struct Case {
    const char* bundle;
    const char* prefix;
    const char* suffix;
  };
  const Case cases[] = {
      {"GainOddName", "Velmor \"Gain\" \\ \x01 \xEF\xBF\xBD \xC3\x9C", ""},
      {"GainOddNameNarrow", "Velmor \"Gain\" \\ \x01 \xEF\xBF\xBD", " \xC3\x9C"},
  };
  for (const auto& c : cases) {
    const ProbeRun run = runProbe(testBundlePath(c.bundle));
    ASSERT_EQ(run.exitCode, 0) << c.bundle;
    ASSERT_TRUE(run.info.is_object()) << c.bundle;
    const std::string name = run.info.value("plugin", "");
    EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << c.bundle << ": " << name;
    // The size is tested first: with a name shorter than the suffix the subtraction would wrap
    // round and compare() would throw.
    EXPECT_TRUE(name.size() >= std::strlen(c.suffix) &&
                name.compare(name.size() - std::strlen(c.suffix), std::string::npos, c.suffix) == 0)
        << c.bundle << ": " << name;
    // Counts the records compared, so that the loop cannot pass by skipping them all. Records of
    // HostContext carry that name instead of the plug-in's.
    int named = 0;
    for (const auto& r : run.records) {
      if (!r.is_object() || r["payload"].value("plugin", "") == "HostContext") continue;
      EXPECT_EQ(r["payload"].value("plugin", ""), name) << r.dump();
      ++named;
    }
    EXPECT_GT(named, 5) << c.bundle;
  }
}
