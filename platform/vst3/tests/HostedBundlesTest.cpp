// Velmor's hosted test bundles called directly through the module loader:
// they sound, they keep and hand over state, and each variant misbehaves at
// exactly the call it is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "BundleHarness.h"
#include "vst3/HostContext.h"
#include "vst3/MemoryStream.h"
#include "vst3/Vst3Component.h"
#include "vst3/Vst3Controller.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3Processor.h"
#include "vst3/Vst3Ref.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TESTING;

namespace {

constexpr double kRate = 48000;
constexpr int32 kBlock = 512;

// A class brought up the way a host does, one step after the other; the first
// step that does not answer kResultOk ends the bring-up.
struct Plugin {
  Ref<IHostApplication> context;
  Ref<IComponent> component;
  Ref<IAudioProcessor> processor;
  Ref<IEditController> controller;
  Ref<IConnectionPoint> componentPoint;
  Ref<IConnectionPoint> controllerPoint;
  bool initialized = false;
  bool separateController = false;
  bool active = false;
  bool processing = false;
  std::string failedStep;
  tresult failure = kResultOk;

  bool step(const char* name, tresult r) {
    if (r == kResultOk) return true;
    failedStep = name;
    failure = r;
    return false;
  }

  void bringUp(const Bundle& bundle, const std::array<uint8, 16>& cid) {
    context = Ref<IHostApplication>::adopt(HostContext::create().detach());
    if (auto factory3 = queryRef<IPluginFactory3>(bundle.factory())) factory3->setHostContext(context.get());
    void* obj = nullptr;
    if (!step("create", bundle.factory()->createInstance(reinterpret_cast<const char*>(cid.data()),
                                                         IComponent::iid.data(), &obj))) {
      return;
    }
    component = Ref<IComponent>::adopt(static_cast<IComponent*>(obj));
    auto base = queryRef<IPluginBase>(component.get());
    if (!step("plugin base", base ? kResultOk : kNoInterface)) return;
    if (!step("initialize", base->initialize(context.get()))) return;
    initialized = true;
    processor = queryRef<IAudioProcessor>(component.get());
    if (!step("processor", processor ? kResultOk : kNoInterface)) return;
    if (!bringUpController(bundle)) return;
    componentPoint = queryRef<IConnectionPoint>(component.get());
    controllerPoint = queryRef<IConnectionPoint>(controller.get());
    if (!step("connection", componentPoint && controllerPoint ? kResultOk : kNoInterface)) return;
    if (!step("connect", componentPoint->connect(controllerPoint.get()))) return;
    if (!step("connect back", controllerPoint->connect(componentPoint.get()))) return;
    auto state = MemoryStream::create();
    if (!step("getState", component->getState(state.get()))) return;
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    if (!step("setComponentState", controller->setComponentState(state.get()))) return;
    if (!setUpProcessing()) return;
  }

  bool bringUpController(const Bundle& bundle) {
    controller = queryRef<IEditController>(component.get());
    if (controller) return true;
    TUID controllerId;
    if (!step("controller class id", component->getControllerClassId(controllerId))) return false;
    void* obj = nullptr;
    if (!step("controller create", bundle.factory()->createInstance(controllerId, IEditController::iid.data(), &obj))) {
      return false;
    }
    controller = Ref<IEditController>::adopt(static_cast<IEditController*>(obj));
    if (!step("controller initialize", controller->initialize(context.get()))) {
      controller.reset();
      return false;
    }
    separateController = true;
    return true;
  }

  bool setUpProcessing() {
    std::vector<SpeakerArrangement> arrangements[2];
    for (BusDirection dir : {kInput, kOutput}) {
      for (int32 i = 0; i < component->getBusCount(kAudio, dir); ++i) {
        BusInfo info{};
        if (!step("getBusInfo", component->getBusInfo(kAudio, dir, i, info))) return false;
        arrangements[dir].push_back(info.channelCount == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
      }
    }
    if (!step("setBusArrangements",
              processor->setBusArrangements(arrangements[0].data(), static_cast<int32>(arrangements[0].size()),
                                            arrangements[1].data(), static_cast<int32>(arrangements[1].size())))) {
      return false;
    }
    for (MediaType type : {kAudio, kEvent}) {
      for (BusDirection dir : {kInput, kOutput}) {
        if (type == kEvent && dir == kOutput) continue;
        for (int32 i = 0; i < component->getBusCount(type, dir); ++i) {
          if (!step("activateBus", component->activateBus(type, dir, i, 1))) return false;
        }
      }
    }
    if (!step("canProcessSampleSize", processor->canProcessSampleSize(kSample32))) return false;
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    if (!step("setupProcessing", processor->setupProcessing(setup))) return false;
    if (!step("setActive", component->setActive(1))) return false;
    active = true;
    if (!step("setProcessing", processor->setProcessing(1))) return false;
    processing = true;
    return true;
  }

  void tearDown() {
    if (processing) processor->setProcessing(0);
    if (active) component->setActive(0);
    if (componentPoint && controllerPoint) {
      componentPoint->disconnect(controllerPoint.get());
      controllerPoint->disconnect(componentPoint.get());
    }
    componentPoint.reset();
    controllerPoint.reset();
    if (separateController) controller->terminate();
    if (initialized) component->terminate();
    controller.reset();
    processor.reset();
    component.reset();
    context.reset();
    processing = active = initialized = separateController = false;
  }
};

// Renders `blocks` blocks of stereo output; `events` go to the first block.
std::vector<float> render(Plugin& plugin, int blocks, EventListFixture* events = nullptr,
                          const std::vector<float>* input = nullptr, IParameterChanges* changes = nullptr) {
  std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  float* outPointers[2] = {out[0].data(), out[1].data()};
  float* inPointers[2] = {in[0].data(), in[1].data()};
  AudioBusBuffers outBus;
  outBus.numChannels = 2;
  outBus.channelBuffers32 = outPointers;
  AudioBusBuffers inBus;
  inBus.numChannels = 2;
  inBus.channelBuffers32 = inPointers;
  ProcessContext context{};
  context.sampleRate = kRate;
  context.tempo = 120;
  std::vector<float> left;
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < 2; ++c) {
      for (int32 s = 0; s < kBlock; ++s) {
        const std::size_t at = static_cast<std::size_t>(b * kBlock + s);
        in[c][static_cast<std::size_t>(s)] = input != nullptr && at < input->size() ? (*input)[at] : 0.0f;
      }
    }
    ProcessData data;
    data.numSamples = kBlock;
    data.numInputs = input != nullptr ? 1 : 0;
    data.inputs = input != nullptr ? &inBus : nullptr;
    data.numOutputs = 1;
    data.outputs = &outBus;
    data.inputEvents = b == 0 ? events : nullptr;
    data.inputParameterChanges = b == 0 ? changes : nullptr;
    data.processContext = &context;
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    EXPECT_EQ(out[0], out[1]) << "both channels carry the same signal";
    left.insert(left.end(), out[0].begin(), out[0].end());
  }
  return left;
}

// The strongest frequency of `signal` (a power-of-two length), by FFT.
double dominantFrequency(const std::vector<float>& signal, double rate) {
  const std::size_t n = signal.size();
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    x[i] = signal[i] * hann;
  }
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = x[i + k];
        const auto v = x[i + k + len / 2] * wk;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
  std::size_t peak = 1;
  for (std::size_t k = 1; k < n / 2; ++k) {
    if (std::abs(x[k]) > std::abs(x[peak])) peak = k;
  }
  // Between the neighbouring bins, on the log magnitudes.
  const double a = std::log(std::abs(x[peak - 1]) + 1e-12);
  const double b = std::log(std::abs(x[peak]) + 1e-12);
  const double c = std::log(std::abs(x[peak + 1]) + 1e-12);
  const double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return (static_cast<double>(peak) + shift) * rate / static_cast<double>(n);
}

float peakOf(const std::vector<float>& signal, std::size_t from = 0) {
  float peak = 0;
  for (std::size_t i = from; i < signal.size(); ++i) peak = std::max(peak, std::abs(signal[i]));
  return peak;
}

}  // namespace

TEST(HostedBundles, TheSineSoundsTheNotesPitch) {
  struct Case {
    int16 pitch;
    double hertz;
  };
  const Case cases[] = {{69, 440.0}, {57, 220.0}, {81, 880.0}, {60, 261.626}};
  Bundle bundle("Sine");
  for (const auto& c : cases) {
    Plugin plugin;
    plugin.bringUp(bundle, bundle.audioClassIds().at(0));
    ASSERT_EQ(plugin.failedStep, "") << plugin.failure;
    EventListFixture events;
    events.noteOn(0, c.pitch, 1.0f);
    const auto out = render(plugin, 16, &events);
    EXPECT_NEAR(dominantFrequency(out, kRate), c.hertz, 1.0) << "note " << c.pitch;
    EXPECT_NEAR(peakOf(out), 0.8f, 0.01f) << "the default level at full velocity";
    plugin.tearDown();
  }
  EXPECT_EQ(bundle.liveObjects(), 0);
}

TEST(HostedBundles, TheSineIsSilentWithoutANoteAndAfterItsNoteOff) {
  Bundle bundle("Sine");
  Plugin plugin;
  plugin.bringUp(bundle, bundle.audioClassIds().at(0));
  ASSERT_EQ(plugin.failedStep, "") << plugin.failure;
  EXPECT_EQ(peakOf(render(plugin, 2)), 0.0f);
  EventListFixture events;
  events.noteOn(0, 69, 0.5f);
  events.noteOff(256, 69);
  const auto out = render(plugin, 2, &events);
  EXPECT_NEAR(peakOf(std::vector<float>(out.begin(), out.begin() + 256)), 0.4f, 0.01f);
  EXPECT_EQ(peakOf(out, 256), 0.0f);
  plugin.tearDown();
}

TEST(HostedBundles, TheGainScalesByItsParameter) {
  struct Case {
    const char* name;
    double stateGain;  // below 0: the state is left as it is
    std::vector<std::pair<int32, ParamValue>> points;
    float factor;
  };
  const Case cases[] = {
      {"default", -1, {}, 1.0f},
      {"a parameter change", -1, {{0, 0.5}}, 0.5f},
      {"the last of several points", -1, {{0, 0.9}, {0, 0.25}}, 0.25f},
      {"a restored state", 0.125, {}, 0.125f},
      {"silenced", -1, {{0, 0.0}}, 0.0f},
  };
  std::vector<float> input(2 * kBlock);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  Bundle bundle("Gain");
  for (const auto& c : cases) {
    Plugin plugin;
    plugin.bringUp(bundle, bundle.audioClassIds().at(0));
    ASSERT_EQ(plugin.failedStep, "") << c.name << ": " << plugin.failure;
    if (c.stateGain >= 0) {
      auto state = MemoryStream::create();
      char bytes[12] = {'V', 'G', 'A', 'N'};
      std::memcpy(bytes + 4, &c.stateGain, sizeof c.stateGain);
      state->write(bytes, sizeof bytes, nullptr);
      state->seek(0, IBStream::kIBSeekSet, nullptr);
      ASSERT_EQ(plugin.component->setState(state.get()), kResultOk) << c.name;
    }
    ParameterChangesFixture changes(0, c.points);
    const auto out = render(plugin, 2, nullptr, &input, c.points.empty() ? nullptr : &changes);
    for (std::size_t i = 0; i < input.size(); ++i)
      ASSERT_FLOAT_EQ(out[i], input[i] * c.factor) << c.name << " at " << i;
    plugin.tearDown();
  }
  EXPECT_EQ(bundle.liveObjects(), 0);
}

TEST(HostedBundles, TheSineControllerGreetsItsComponentWithAHostMessage) {
  Bundle bundle("Sine");
  Plugin plugin;
  plugin.bringUp(bundle, bundle.audioClassIds().at(0));
  ASSERT_EQ(plugin.failedStep, "") << plugin.failure;
  const auto lines = bundle.journal();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "component.notify velmor.sine.hello level=0.800000 -> 0"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "factory.setHostContext -> 0"), lines.end()) << "handed a context";
  plugin.tearDown();
}

TEST(HostedBundles, ComponentStateReachesTheController) {
  struct Case {
    const char* bundle;
    char tag[5];
  };
  const Case cases[] = {{"Sine", "VSIN"}, {"Gain", "VGAN"}};
  for (const auto& c : cases) {
    Bundle bundle(c.bundle);
    Plugin plugin;
    plugin.bringUp(bundle, bundle.audioClassIds().at(0));
    ASSERT_EQ(plugin.failedStep, "") << c.bundle;
    auto restored = MemoryStream::create();
    char bytes[12];
    const double value = 0.3;
    std::memcpy(bytes, c.tag, 4);
    std::memcpy(bytes + 4, &value, sizeof value);
    restored->write(bytes, sizeof bytes, nullptr);
    restored->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(plugin.component->setState(restored.get()), kResultOk) << c.bundle;
    EXPECT_NE(plugin.controller->getParamNormalized(0), 0.3) << c.bundle << ": the controller has its own copy";

    auto copy = MemoryStream::create();
    ASSERT_EQ(plugin.component->getState(copy.get()), kResultOk) << c.bundle;
    EXPECT_EQ(copy->bytes().size(), 12u) << c.bundle;
    copy->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(plugin.controller->setComponentState(copy.get()), kResultOk) << c.bundle;
    EXPECT_EQ(plugin.controller->getParamNormalized(0), 0.3) << c.bundle;

    auto wrong = MemoryStream::create();
    wrong->write(bytes, 6, nullptr);
    wrong->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(plugin.component->setState(wrong.get()), kResultFalse) << c.bundle << ": a cut state is refused";
    plugin.tearDown();
    EXPECT_EQ(bundle.liveObjects(), 0) << c.bundle;
  }
}

TEST(HostedBundles, EachVariantFailsAtItsOwnCall) {
  struct Case {
    const char* bundle;
    std::size_t audioClass;
    const char* failedStep;  // empty: every step passes
    tresult failure;
  };
  const Case cases[] = {
      {"Sine", 0, "", kResultOk},
      {"Gain", 0, "", kResultOk},
      {"SineTwoClasses", 0, "initialize", kResultFalse},
      {"SineTwoClasses", 1, "", kResultOk},
      {"SineControllerFails", 0, "controller initialize", kResultFalse},
      {"SineNoControllerClass", 0, "controller class id", kResultFalse},
      {"SineNoConnection", 0, "connection", kNoInterface},
      {"SineNoPluginBase", 0, "plugin base", kNoInterface},
      {"SineNoProcessor", 0, "processor", kNoInterface},
      {"SineCreateFails", 0, "create", kInvalidArgument},
      {"SineGetStateFalse", 0, "getState", kResultFalse},
      {"SineNoOutputBus", 0, "", kResultOk},
      {"GainBusInfoFails", 0, "getBusInfo", kResultFalse},
      {"GainPrimaryRefused", 0, "setBusArrangements", kResultFalse},
      {"GainArrangementsRefused", 0, "setBusArrangements", kResultFalse},
      {"GainArrangementsNotImplemented", 0, "setBusArrangements", kNotImplemented},
      {"GainActivateBusFails", 0, "activateBus", kResultFalse},
      {"GainNo32Bit", 0, "canProcessSampleSize", kResultFalse},
      {"GainSetupFails", 0, "setupProcessing", kResultFalse},
      {"GainSetActiveFails", 0, "setActive", kResultFalse},
      {"GainSetProcessingFails", 0, "setProcessing", kResultFalse},
      {"GainSetProcessingNotImplemented", 0, "setProcessing", kNotImplemented},
  };
  for (const auto& c : cases) {
    Bundle bundle(c.bundle);
    Plugin plugin;
    plugin.bringUp(bundle, bundle.audioClassIds().at(c.audioClass));
    EXPECT_EQ(plugin.failedStep, c.failedStep) << c.bundle;
    EXPECT_EQ(plugin.failure, c.failure) << c.bundle;
    plugin.tearDown();
    EXPECT_EQ(bundle.liveObjects(), 0) << c.bundle << ": every object ends with its last reference";
  }
  EXPECT_TRUE(Bundle("SineNoAudioClass").audioClassIds().empty());
}

TEST(HostedBundles, AnArrangementRefusedOnceIsTakenTheSecondTime) {
  Bundle bundle("GainPrimaryRefused");
  Plugin plugin;
  plugin.bringUp(bundle, bundle.audioClassIds().at(0));
  SpeakerArrangement stereo[1] = {SpeakerArr::kStereo};
  EXPECT_EQ(plugin.processor->setBusArrangements(stereo, 1, stereo, 1), kResultOk);
  plugin.tearDown();
}

TEST(HostedBundles, BusLayoutsAndDeclarationsAreWhatEachVariantClaims) {
  struct Case {
    const char* bundle;
    std::string subCategories;
    std::vector<int32> inputs;  // channels per audio input bus
    std::vector<int32> outputs;
    int32 eventInputs;
    std::vector<BusType> inputTypes;
  };
  const Case cases[] = {
      {"Sine", "Instrument|Synth", {}, {2}, 1, {}},
      {"SineNoOutputBus", "Instrument|Synth", {}, {}, 1, {}},
      {"Gain", "Fx", {2}, {2}, 0, {kMain}},
      {"GainBus0ZeroChannels", "Fx", {0}, {2}, 0, {kMain}},
      {"GainSideChain", "Fx", {2, 1}, {2}, 0, {kMain, kAux}},
      {"GainAuxZeroChannels", "Fx", {2, 0}, {2}, 0, {kMain, kAux}},
      {"GainTenChannels", "Fx", {10}, {10}, 0, {kMain}},
      {"GainMono", "Fx", {1}, {1}, 0, {kMain}},
      {"GainNoBuses", "Fx", {}, {}, 0, {}},
      {"GainDeclaredInstrument", "Instrument", {2}, {2}, 0, {kMain}},
      {"GainNoInputTwoOutputs", "Fx", {}, {2, 2}, 0, {}},
      {"GainHybrid", "Fx|Instrument", {2}, {2}, 1, {kMain}},
  };
  for (const auto& c : cases) {
    Bundle bundle(c.bundle);
    const auto classes = bundle.module()->classInfos();
    std::string subCategories;
    for (const auto& item : classes.at(0).subCategories) subCategories += (subCategories.empty() ? "" : "|") + item;
    EXPECT_EQ(subCategories, c.subCategories) << c.bundle;
    Plugin plugin;
    plugin.bringUp(bundle, bundle.audioClassIds().at(0));
    ASSERT_TRUE(plugin.component) << c.bundle;
    std::vector<int32> inputs;
    std::vector<int32> outputs;
    std::vector<BusType> inputTypes;
    for (int32 i = 0; i < plugin.component->getBusCount(kAudio, kInput); ++i) {
      BusInfo info{};
      ASSERT_EQ(plugin.component->getBusInfo(kAudio, kInput, i, info), kResultOk) << c.bundle;
      inputs.push_back(info.channelCount);
      inputTypes.push_back(info.busType);
    }
    for (int32 i = 0; i < plugin.component->getBusCount(kAudio, kOutput); ++i) {
      BusInfo info{};
      ASSERT_EQ(plugin.component->getBusInfo(kAudio, kOutput, i, info), kResultOk) << c.bundle;
      outputs.push_back(info.channelCount);
    }
    EXPECT_EQ(inputs, c.inputs) << c.bundle;
    EXPECT_EQ(outputs, c.outputs) << c.bundle;
    EXPECT_EQ(inputTypes, c.inputTypes) << c.bundle;
    EXPECT_EQ(plugin.component->getBusCount(kEvent, kInput), c.eventInputs) << c.bundle;
    plugin.tearDown();
  }
  Bundle negative("GainNegativeBusCount");
  Plugin plugin;
  plugin.bringUp(negative, negative.audioClassIds().at(0));
  EXPECT_EQ(plugin.component->getBusCount(kAudio, kInput), -1);
  EXPECT_EQ(plugin.component->getBusCount(kAudio, kOutput), -1);
  plugin.tearDown();
}

TEST(HostedBundles, TheJournalShowsTheTeardownInTheOrderItCame) {
  Bundle bundle("Sine");
  Plugin plugin;
  plugin.bringUp(bundle, bundle.audioClassIds().at(0));
  ASSERT_EQ(plugin.failedStep, "");
  bundle.resetJournal();
  plugin.tearDown();
  const std::vector<std::string> expected = {
      "component.setProcessing 0 -> 0", "component.setActive 0 -> 0", "component.disconnect -> 0",
      "controller.disconnect -> 0",     "controller.terminate -> 0",  "component.terminate -> 0",
      "controller.destroyed",           "component.destroyed",
  };
  EXPECT_EQ(bundle.journal(), expected);
}

TEST(HostedBundles, TheLastBlockRecordShowsWhatProcessWasHanded) {
  Bundle bundle("Sine");
  Plugin plugin;
  plugin.bringUp(bundle, bundle.audioClassIds().at(0));
  ASSERT_EQ(plugin.failedStep, "");
  EXPECT_TRUE(bundle.lastBlock().empty()) << "nothing processed yet";
  EventListFixture events;
  events.noteOn(5, 69, 0.5f);
  events.noteOff(300, 69);
  render(plugin, 1, &events);
  const std::vector<std::string> expected = {
      "calls=1 samples=512 inputs=0 outputs=1 inChannels=-1 outChannels=2 params=-1 events=2 tempo=120.000000 "
      "state=0x0 rate=48000.000000",
      "event type=0 offset=5 flags=1 bus=0 channel=0 pitch=69 velocity=0.500000 length=0 noteId=-1",
      "event type=1 offset=300 flags=1 bus=0 channel=0 pitch=69 velocity=0.000000 noteId=-1",
  };
  EXPECT_EQ(bundle.lastBlock(), expected);
  plugin.tearDown();
}

TEST(HostedBundles, ProcessingVariantsAnswerAsBuilt) {
  struct Case {
    const char* bundle;
    tresult process;
    uint32 latency;
  };
  const Case cases[] = {
      {"Gain", kResultOk, 0},
      {"GainProcessFails", kResultFalse, 0},
      {"GainLatency", kResultOk, 128},
  };
  for (const auto& c : cases) {
    Bundle bundle(c.bundle);
    Plugin plugin;
    plugin.bringUp(bundle, bundle.audioClassIds().at(0));
    ASSERT_EQ(plugin.failedStep, "") << c.bundle;
    EXPECT_EQ(plugin.processor->getLatencySamples(), c.latency) << c.bundle;
    float left[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float right[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float* channels[2] = {left, right};
    AudioBusBuffers bus;
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessData data;
    data.numSamples = 4;
    data.numInputs = 1;
    data.inputs = &bus;
    data.numOutputs = 1;
    data.outputs = &bus;
    EXPECT_EQ(plugin.processor->process(data), c.process) << c.bundle;
    EXPECT_EQ(left[3], 0.5f) << c.bundle << ": processed in place at unity gain, or left alone";
    plugin.tearDown();
  }
}

TEST(HostedBundles, AModuleStaysInMemoryAfterItsLastReferenceAndLoadsAgain) {
  // A library unmapped again could leave what it registered in libraries that
  // stay (a type system, thread-local destructors) pointing at nothing; so the
  // last reference only ends the module (ModuleExit), and the next load enters
  // the same library again: with no objects left of the first load.
  struct Case {
    const char* bundle;
  };
  const Case cases[] = {{"Sine"}, {"Gain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    std::string library;
    for (int round = 0; round < 2; ++round) {
      Bundle bundle(c.bundle);
      library = bundle.module()->libraryPath();
      EXPECT_EQ(bundle.liveObjects(), 0);
      Plugin plugin;
      plugin.bringUp(bundle, bundle.audioClassIds().at(0));
      EXPECT_EQ(plugin.failedStep, "") << "round " << round;
      EXPECT_GT(bundle.liveObjects(), 0);
      plugin.tearDown();
      EXPECT_EQ(bundle.liveObjects(), 0);
    }
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "the library went with its last reference";
    if (handle != nullptr) ::dlclose(handle);
  }
}
