#include <gtest/gtest.h>

#include "HostLogCapture.h"
#include "HostedBundle.h"
#include "plugins/Vst3PluginInstance.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::HostedBundle;
using VELMOR::TEST::HostLogCapture;
using VELMOR::TEST::indexOf;
using VELMOR::TEST::linesStartingWith;

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 64;

bool loadInstance(Vst3PluginInstance& instance, HostedBundle& bundle) {
  return instance.load(bundle.module(), kRate, kFrames, 2, 2);
}

// Every line of `expected` occurs in `lines`, in this order.
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected,
                   const std::string& label) {
  int at = 0;
  for (const auto& line : expected) {
    const int found = indexOf(lines, line, at);
    EXPECT_GE(found, 0) << label << ": missing or out of order: " << line << "\n" << ::testing::PrintToString(lines);
    if (found < 0) return;
    at = found + 1;
  }
}

int countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

// The whole road of an instrument with a separate controller: the records of
// loading, classification, connection, state copy, set-up and teardown, in order.
TEST(Vst3PluginLoad, InstrumentLoadsAndTearsDownInOrder) {
  HostedBundle bundle("Sine");
  HostLogCapture log;
  Vst3PluginInstance instance;
  ASSERT_TRUE(loadInstance(instance, bundle)) << instance.info().lastError;
  EXPECT_TRUE(instance.isLoaded());
  const Vst3PluginInfo info = instance.info();
  EXPECT_EQ(info.plugin, "Velmor Sine");
  EXPECT_EQ(info.vendor, "Velmor Test Audio");
  EXPECT_EQ(info.pluginVersion, "1.0.0");
  EXPECT_EQ(info.lastError, "");
  EXPECT_EQ(info.pluginCategory, "virtual_instrument");
  EXPECT_EQ(info.categoryBuses, "audioIn=0, audioOut=1, midiIn=1");
  EXPECT_FALSE(info.categoryOverrode);
  EXPECT_TRUE(info.loaded);
  EXPECT_TRUE(info.componentActive);
  EXPECT_TRUE(info.processing);
  EXPECT_EQ(info.outputBusCount, 1);
  EXPECT_EQ(info.outputBus0Channels, 2);
  EXPECT_EQ(info.inputBusCount, 0);

  instance.unload();
  EXPECT_FALSE(instance.isLoaded());
  const std::vector<std::string> expected = {
      "IPlugInterfaceSupport::isPlugInterfaceSupported | IDataExchangeHandler=1, IDataExchangeReceiver=1",
      "IComponent::initialize | tresult=0",
      "classifyPluginCategory | category=virtual_instrument [audioIn=0, audioOut=1, midiIn=1] declares itself an "
      "instrument, and its bus layout agrees",
      "IDataExchangeReceiver availability | controller does not support IDataExchangeReceiver",
      "IConnectionPoint availability | component=yes, controller=yes",
      // The controller greets the component on connect, through the host's proxy.
      "IConnectionPoint::notify | controller->component, id=velmor.sine.hello, tresult=0",
      "IConnectionPoint::connect | component->controller=0, controller->component=0",
      "IComponent::getState | tresult=0",
      "IEditController::setComponentState | tresult=0",
      "setupProcessor::getBusCount | inputs=0, outputs=1",
      "IComponent::getBusInfo(output) | index=0, channels=2, busType=0",
      "IAudioProcessor::setBusArrangements(primary) | tresult=0",
      "IComponent::activateBus(output) | index=0, tresult=0",
      "IComponent::activateBus(event input) | index=0, tresult=0",
      "IAudioProcessor::getLatencySamples | samples=0",
      "IAudioProcessor::setProcessing(true) | tresult=0",
      "IConnectionPoint::disconnect | component->controller=0, controller->component=0",
      "IEditController::setComponentHandler(nullptr) | tresult=0",
  };
  EXPECT_EQ(log.debugEvents(), expected);
  const auto records = log.records();
  ASSERT_EQ(records.size(), expected.size());
  EXPECT_EQ(records.front()["payload"]["plugin"], "HostContext");
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i]["payload"]["plugin"], "Velmor Sine") << i;

  const auto journal = bundle.journal();
  expectInOrder(journal,
                {"factory.setHostContext -> 0", "component.initialize -> 0", "controller.initialize -> 0",
                 "component.connect -> 0", "controller.connect -> 0", "component.getState -> 0",
                 "controller.setComponentState 0.800000 -> 0",
                 "component.setupProcessing mode=0 size=0 max=64 rate=48000.000000 -> 0", "component.setActive 1 -> 0",
                 "component.setProcessing 1 -> 0",
                 // teardown
                 "component.disconnect -> 0", "controller.disconnect -> 0", "controller.setComponentHandler null -> 0",
                 "component.setProcessing 0 -> 0", "component.setActive 0 -> 0", "controller.terminate -> 0",
                 "component.terminate -> 0", "controller.destroyed", "component.destroyed"},
                "Sine");
  EXPECT_EQ(countOf(journal, "component.terminate -> 0"), 1);
  EXPECT_EQ(countOf(journal, "controller.terminate -> 0"), 1);
  EXPECT_EQ(bundle.liveObjects(), 0);
}

// What each broken plug-in leaves: the load's answer, lastError, and the calls
// the plug-in did or did not receive.
TEST(Vst3PluginLoad, FailuresAndWhatTheyRelease) {
  struct Case {
    const char* bundle;
    bool loads;
    const char* lastError;
    std::vector<std::string> received;     // in this order
    std::vector<std::string> notReceived;  // never
    std::vector<std::string> records;      // debug records, in this order
    std::vector<std::string> noRecords;    // debug records that must not occur
  };
  const std::string noClass = "No suitable VST3 audio effect class found";
  const Case cases[] = {
      // The first audio class fails; the walk goes on and loads the second.
      {"SineTwoClasses",
       true,
       "IComponent::initialize failed (tresult=1)",
       {"broken.initialize -> 1", "broken.destroyed", "component.initialize -> 0"},
       {"broken.terminate -> 0"},
       {"IComponent::initialize | tresult=1", "IComponent::initialize | tresult=0"},
       {}},
      {"SineNoAudioClass",
       false,
       noClass.c_str(),
       {},
       {"component.initialize -> 0"},
       {},
       {"IComponent::initialize | tresult=0"}},
      // A controller that fails initialize is let go without terminate; the
      // component it belonged to is terminated.
      {"SineControllerFails",
       false,
       noClass.c_str(),
       {"component.initialize -> 0", "controller.initialize without host -> 1", "controller.destroyed",
        "component.terminate -> 0"},
       {"controller.terminate -> 0"},
       {"IComponent::initialize | tresult=0"},
       {"setupProcessor::getBusCount | inputs=0, outputs=1"}},
      {"SineNoControllerClass",
       false,
       noClass.c_str(),
       {"component.initialize -> 0", "component.terminate -> 0"},
       {"controller.initialize -> 0"},
       {},
       {}},
      {"SineNoPluginBase",
       false,
       noClass.c_str(),
       {"component.destroyed"},
       {"component.initialize -> 0"},
       {},
       {"IComponent::initialize | tresult=0"}},
      {"SineNoProcessor",
       false,
       noClass.c_str(),
       {"component.initialize -> 0", "component.terminate -> 0"},
       {"controller.initialize -> 0"},
       {"IComponent::initialize | tresult=0"},
       {}},
      {"SineCreateFails", false, noClass.c_str(), {}, {"component.initialize -> 0"}, {}, {}},
      // No connection points: nothing is connected or disconnected.
      {"SineNoConnection",
       true,
       "",
       {"component.initialize -> 0", "controller.initialize -> 0"},
       {"component.connect -> 0", "controller.connect -> 0"},
       {"IConnectionPoint availability | component=no, controller=no"},
       {"IConnectionPoint::connect | component->controller=0, controller->component=0",
        "IConnectionPoint::disconnect | component->controller=0, controller->component=0"}},
      // Set-up failures: the load fails with the step's text, and unload switches
      // off only what was switched on.
      {"GainNo32Bit",
       false,
       "Plugin does not support 32-bit float processing",
       {"component.terminate -> 0"},
       {"component.setActive 1 -> 0", "component.setActive 0 -> 0"},
       {},
       {}},
      {"GainSetupFails",
       false,
       "setupProcessing failed",
       {"component.terminate -> 0"},
       {"component.setActive 1 -> 0"},
       {},
       {}},
      {"GainSetActiveFails",
       false,
       "component->setActive(true) failed",
       {"component.setActive 1 -> 1", "component.terminate -> 0"},
       {"component.setActive 0 -> 0", "processor.setProcessing 1 -> 0"},
       {},
       {}},
      {"GainSetProcessingFails",
       false,
       "processor->setProcessing(true) failed",
       {"component.setActive 1 -> 0", "processor.setProcessing 1 -> 1", "component.setActive 0 -> 0",
        "component.terminate -> 0"},
       {"processor.setProcessing 0 -> 0"},
       {},
       {}},
      // The toolkit's default answer is no failure: the plug-in loads and processing is on.
      {"GainSetProcessingNotImplemented",
       true,
       "",
       {"component.setActive 1 -> 0", "processor.setProcessing 1 -> 3"},
       {"component.setActive 1 -> 1"},
       {},
       {}},
      // Counts past what the host lays out fail the set-up before anything is allocated for them.
      {"GainManyBuses",
       false,
       "Plugin reports more audio buses than the host supports (inputs=65, outputs=1)",
       {"component.terminate -> 0"},
       {"processor.setBusArrangements in=0x3, out=0x3, -> 0"},
       {},
       {}},
      {"GainHugeChannels",
       false,
       "Plugin reports more audio channels than the host supports (inputs=4294967294, outputs=2)",
       {"component.activateBus 0 0 1 1 -> 0", "component.terminate -> 0"},
       {"component.setActive 1 -> 0"},
       {},
       {}},
      {"GainActivateBusFails",
       true,
       "",
       {},
       {},
       {"IComponent::activateBus(input) | index=0, tresult=1", "IComponent::activateBus(output) | index=0, tresult=1"},
       {}},
  };
  for (const auto& c : cases) {
    HostedBundle bundle(c.bundle);
    HostLogCapture log;
    Vst3PluginInstance instance;
    EXPECT_EQ(loadInstance(instance, bundle), c.loads) << c.bundle;
    const Vst3PluginInfo info = instance.info();
    EXPECT_EQ(info.lastError, c.lastError) << c.bundle;
    EXPECT_EQ(instance.isLoaded(), c.loads) << c.bundle;
    if (!c.loads) {
      EXPECT_EQ(info.plugin, "") << c.bundle;
      EXPECT_FALSE(info.componentActive) << c.bundle;
      EXPECT_FALSE(info.processing) << c.bundle;
    }
    instance.unload();
    const auto journal = bundle.journal();
    expectInOrder(journal, c.received, c.bundle);
    for (const auto& line : c.notReceived) EXPECT_EQ(countOf(journal, line), 0) << c.bundle << ": " << line;
    const auto events = log.debugEvents();
    expectInOrder(events, c.records, c.bundle);
    for (const auto& line : c.noRecords) EXPECT_EQ(countOf(events, line), 0) << c.bundle << ": " << line;
    EXPECT_EQ(bundle.liveObjects(), 0) << c.bundle;
  }
}

// One object that is also its own controller is initialised and terminated once
// and connected to itself.
TEST(Vst3PluginLoad, SingleComponentIsTerminatedOnce) {
  HostedBundle bundle("Gain");
  HostLogCapture log;
  Vst3PluginInstance instance;
  ASSERT_TRUE(loadInstance(instance, bundle)) << instance.info().lastError;
  EXPECT_EQ(instance.info().pluginCategory, "");
  instance.unload();
  const auto journal = bundle.journal();
  EXPECT_EQ(countOf(journal, "component.initialize -> 0"), 1);
  EXPECT_EQ(countOf(journal, "component.terminate -> 0"), 1);
  expectInOrder(journal,
                // Connected through the host's proxies, never to itself directly.
                {"component.connect -> 0", "component.connect -> 0", "component.getState -> 0",
                 "controller.setComponentState 1.000000 -> 0", "component.disconnect -> 0", "component.disconnect -> 0",
                 "controller.setComponentHandler null -> 0", "processor.setProcessing 0 -> 0",
                 "component.setActive 0 -> 0", "component.terminate -> 0", "component.destroyed"},
                "Gain");
  expectInOrder(log.debugEvents(), {"IConnectionPoint availability | component=yes, controller=yes"}, "Gain");
  EXPECT_EQ(bundle.liveObjects(), 0);
}

// A second load tears the first down completely, host context included.
TEST(Vst3PluginLoad, LoadingAgainStartsFromEmpty) {
  HostedBundle bundle("Sine");
  HostLogCapture log;
  Vst3PluginInstance instance;
  ASSERT_TRUE(loadInstance(instance, bundle));
  ASSERT_TRUE(loadInstance(instance, bundle));
  const auto journal = bundle.journal();
  const int second = indexOf(journal, "component.initialize -> 0", indexOf(journal, "component.initialize -> 0") + 1);
  ASSERT_GT(second, 0) << ::testing::PrintToString(journal);
  const std::vector<std::string> firstLoad(journal.begin(), journal.begin() + second);
  expectInOrder(
      firstLoad,
      {"component.setProcessing 1 -> 0", "component.disconnect -> 0", "controller.disconnect -> 0",
       "controller.setComponentHandler null -> 0", "component.setProcessing 0 -> 0", "component.setActive 0 -> 0",
       "controller.terminate -> 0", "component.terminate -> 0", "component.destroyed", "factory.setHostContext -> 0"},
      "first load");
  const auto events = log.debugEvents();
  EXPECT_EQ(linesStartingWith(events, "IPlugInterfaceSupport::isPlugInterfaceSupported").size(), 2u);
  EXPECT_TRUE(instance.isLoaded());
  instance.unload();
  EXPECT_EQ(bundle.liveObjects(), 0);
}

TEST(Vst3PluginLoad, EmptyInstanceAndUnloadedModule) {
  HostedBundle bundle("Gain");
  {
    // Unloading what was never loaded calls no plug-in and writes nothing.
    HostLogCapture log;
    Vst3PluginInstance instance;
    instance.unload();
    EXPECT_TRUE(log.recordLines().empty());
    EXPECT_TRUE(bundle.journal().empty());
    const Vst3PluginInfo info = instance.info();
    EXPECT_EQ(info.plugin, "");
    EXPECT_EQ(info.processCalls, 0u);
    EXPECT_FALSE(info.loaded);
  }
  {
    // A module that is not loaded is refused without a reason.
    Vst3Module empty;
    Vst3PluginInstance instance;
    EXPECT_FALSE(instance.load(empty, kRate, kFrames, 2, 2));
    EXPECT_EQ(instance.info().lastError, "");
  }
  {
    // After unload the names go, the classification stays until the next load.
    Vst3PluginInstance instance;
    ASSERT_TRUE(loadInstance(instance, bundle));
    instance.unload();
    const Vst3PluginInfo info = instance.info();
    EXPECT_EQ(info.plugin, "");
    EXPECT_EQ(info.vendor, "");
    EXPECT_EQ(info.pluginVersion, "");
    EXPECT_EQ(info.categoryBuses, "audioIn=1, audioOut=1, midiIn=0");
    EXPECT_EQ(info.categoryReason, "declares no instrument tag, and its bus layout agrees");
    EXPECT_FALSE(info.componentActive);
    EXPECT_FALSE(info.processing);
    EXPECT_EQ(info.inputBusCount, 0);
    EXPECT_FALSE(instance.isLoaded());
    // Unloading twice is harmless.
    bundle.resetJournal();
    instance.unload();
    EXPECT_TRUE(bundle.journal().empty());
  }
}

// The component's state reaches the controller during the load; a component
// that refuses to give it leaves the controller alone.
TEST(Vst3PluginLoad, StateCopyRecords) {
  struct Case {
    const char* bundle;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"Sine",
       {"IComponent::getState | tresult=0", "IEditController::setComponentState | tresult=0",
        "setupProcessor::getBusCount | inputs=0, outputs=1"}},
      {"SineGetStateFalse", {"IComponent::getState | tresult=1", "setupProcessor::getBusCount | inputs=0, outputs=1"}},
  };
  for (const auto& c : cases) {
    HostedBundle bundle(c.bundle);
    HostLogCapture log;
    Vst3PluginInstance instance;
    ASSERT_TRUE(loadInstance(instance, bundle)) << c.bundle;
    const auto events = log.debugEvents();
    std::vector<std::string> stateAndSetup;
    for (const auto& e : events) {
      if (e.rfind("IComponent::getState", 0) == 0 || e.rfind("IEditController::setComponentState", 0) == 0 ||
          e.rfind("setupProcessor::getBusCount", 0) == 0) {
        stateAndSetup.push_back(e);
      }
    }
    EXPECT_EQ(stateAndSetup, c.records) << c.bundle;
    instance.unload();
  }
}

// Destroying a loaded instance lets go of every object it holds without calling
// into the plug-in's teardown (owners unload first; a connected pair that keeps
// references to each other is only parted by unload's disconnect).
TEST(Vst3PluginLoad, DestructorReleasesWithoutTeardownCalls) {
  HostedBundle bundle("Gain");
  {
    Vst3PluginInstance instance;
    ASSERT_TRUE(loadInstance(instance, bundle));
    bundle.resetJournal();
  }
  EXPECT_EQ(bundle.journal(), std::vector<std::string>{"component.destroyed"});
  EXPECT_EQ(bundle.liveObjects(), 0);
}
