// A gain effect: one object that is component, processor and its own edit
// controller, with one parameter ("Gain", default 1.0) that scales every
// channel. Built once as it is and once per set-up misbehaviour or bus layout
// (VELMOR_TEST_VARIANT).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "HostedPlugin.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {

enum class Variant {
  Normal,
  BusInfoFails,                 // getBusInfo answers kResultFalse
  Bus0ZeroChannels,             // the main input reports 0 channels
  SideChain,                    // a main input of 2 and an aux input of 1 channel
  AuxZeroChannels,              // a main input of 2 and an aux input of 0 channels
  TenChannels,                  // main input and output of 10 channels
  NoBuses,                      // no audio bus at all
  NegativeBusCount,             // getBusCount answers -1 for audio
  DeclaredInstrument,           // "Instrument", an audio input and no event input
  NoInputTwoOutputs,            // "Fx", no audio input, two stereo outputs
  Hybrid,                       // "Fx|Instrument", audio input and an event input
  PrimaryRefused,               // the first setBusArrangements answers kResultFalse
  ArrangementsRefused,          // every setBusArrangements answers kResultFalse
  ArrangementsNotImplemented,   // setBusArrangements answers kNotImplemented
  ActivateBusFails,             // activateBus answers kResultFalse
  No32Bit,                      // canProcessSampleSize(kSample32) answers kResultFalse
  SetupFails,                   // setupProcessing answers kResultFalse
  SetActiveFails,               // setActive(true) answers kResultFalse
  SetProcessingFails,           // setProcessing(true) answers kResultFalse
  SetProcessingNotImplemented,  // setProcessing(true) answers kNotImplemented
  Mono,                         // main input and output of 1 channel
  ProcessFails,                 // process answers kResultFalse and leaves the outputs alone
  Latency,                      // reports 128 samples of latency
  OddName,                      // a class name with quotes, a control byte and a lone UTF-16 surrogate
  OddNameNarrow,                // the same bytes through a factory without UTF-16 records
  ManyBuses,                    // 65 audio input buses
  HugeChannels,                 // a main input of 2^31-1 channels and an aux input of as many
  ReportsGain,                  // process reports its gain as an output change at the block's last sample
  ReportsGainHostEditing,       // as ReportsGain, and the controller offers the host-editing brackets
  Idle,                         // process answers kResultOk at once and touches nothing
  LatchedEntry,                 // ModuleEntry waits until the file named by VELMOR_TEST_ENTRY_LATCH exists
  Half,                         // the gain starts at 0.5 (-6 dB)
  BlocksInProcess,              // process blocks until the file named by VELMOR_TEST_PROCESS_LATCH exists
  CrashesInProcess,             // process writes through a wild pointer
  CrashesOnLatch,               // as CrashesInProcess, once the file named by VELMOR_TEST_CRASH_LATCH exists
};
#ifdef VELMOR_TEST_VARIANT
constexpr Variant kVariant = Variant::VELMOR_TEST_VARIANT;
#else
constexpr Variant kVariant = Variant::Normal;
#endif

constexpr InterfaceId kGainId = InterfaceId::fromWords(0x56454C4D, 0x4741494E, 0x00000000, 0x00000001);
constexpr ParamID kGainParamId = 0;
constexpr double kDefaultGain = kVariant == Variant::Half ? 0.5 : 1.0;
constexpr char kStateTag[5] = "VGAN";

struct Bus {
  int32 channels;
  BusType type;
};

std::vector<Bus> audioInputs() {
  switch (kVariant) {
    case Variant::Bus0ZeroChannels: return {{0, kMain}};
    case Variant::SideChain: return {{2, kMain}, {1, kAux}};
    case Variant::AuxZeroChannels: return {{2, kMain}, {0, kAux}};
    case Variant::TenChannels: return {{10, kMain}};
    case Variant::Mono: return {{1, kMain}};
    case Variant::ManyBuses: return std::vector<Bus>(65, Bus{2, kMain});
    case Variant::HugeChannels: return {{0x7FFFFFFF, kMain}, {0x7FFFFFFF, kAux}};
    case Variant::NoBuses:
    case Variant::NoInputTwoOutputs: return {};
    default: return {{2, kMain}};
  }
}

std::vector<Bus> audioOutputs() {
  switch (kVariant) {
    case Variant::TenChannels: return {{10, kMain}};
    case Variant::Mono: return {{1, kMain}};
    case Variant::NoBuses: return {};
    case Variant::NoInputTwoOutputs: return {{2, kMain}, {2, kAux}};
    default: return {{2, kMain}};
  }
}

int32 eventInputs() { return kVariant == Variant::Hybrid ? 1 : 0; }

const char* subCategories() {
  switch (kVariant) {
    case Variant::DeclaredInstrument: return "Instrument";
    case Variant::Hybrid: return "Fx|Instrument";
    default: return "Fx";
  }
}

bool offers(FIDString iid, const InterfaceId& id) { return id.matches(iid); }

tresult failingFor(Variant variant) { return kVariant == variant ? kResultFalse : kResultOk; }

// The variants with an ordinary layout keep to it: the SDK's validator checks them.
constexpr bool kStrictArrangements = kVariant == Variant::Normal || kVariant == Variant::Mono ||
                                     kVariant == Variant::SideChain || kVariant == Variant::Latency ||
                                     kVariant == Variant::Half || kVariant == Variant::ReportsGain ||
                                     kVariant == Variant::SetProcessingNotImplemented;

SpeakerArrangement arrangementFor(int32 channels) {
  switch (channels) {
    case 0: return SpeakerArr::kEmpty;
    case 1: return SpeakerArr::kMono;
    default: return SpeakerArr::kStereo;
  }
}

bool matchesBuses(const SpeakerArrangement* given, int32 count, const std::vector<Bus>& buses) {
  if (count != static_cast<int32>(buses.size())) return false;
  for (int32 i = 0; i < count; ++i) {
    if (given == nullptr || given[i] != arrangementFor(buses[static_cast<std::size_t>(i)].channels)) return false;
  }
  return true;
}

constexpr bool kReportsGain = kVariant == Variant::ReportsGain || kVariant == Variant::ReportsGainHostEditing;

class GainEffect final : public IComponent,
                         public IAudioProcessor,
                         public IEditController,
                         public IConnectionPoint,
                         public IEditControllerHostEditing,
                         public IProcessContextRequirements {
 public:
  GainEffect() : life_("component") {}

  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = nullptr;
    if (offers(iid, FUnknown::iid) || offers(iid, IPluginBase::iid) || offers(iid, IComponent::iid)) {
      *obj = static_cast<IComponent*>(this);
    } else if (offers(iid, IAudioProcessor::iid)) {
      *obj = static_cast<IAudioProcessor*>(this);
    } else if (offers(iid, IEditController::iid)) {
      *obj = static_cast<IEditController*>(this);
    } else if (offers(iid, IConnectionPoint::iid)) {
      *obj = static_cast<IConnectionPoint*>(this);
    } else if (offers(iid, IProcessContextRequirements::iid)) {
      *obj = static_cast<IProcessContextRequirements*>(this);
    } else if (offers(iid, IEditControllerHostEditing::iid) && kVariant == Variant::ReportsGainHostEditing) {
      *obj = static_cast<IEditControllerHostEditing*>(this);
    } else {
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return life_.addRef(); }
  uint32 release() override {
    const uint32 left = life_.release();
    if (left == 0) delete this;
    return left;
  }

  tresult initialize(FUnknown*) override {
    journal("component.initialize", kResultOk);
    return kResultOk;
  }
  tresult terminate() override {
    journal("component.terminate", kResultOk);
    return kResultOk;
  }

  // IComponent
  tresult getControllerClassId(TUID) override { return kResultFalse; }
  tresult setIoMode(IoMode) override { return kNotImplemented; }
  int32 getBusCount(MediaType type, BusDirection dir) override {
    if (type == kAudio && kVariant == Variant::NegativeBusCount) return -1;
    if (type == kAudio) return static_cast<int32>(dir == kInput ? audioInputs().size() : audioOutputs().size());
    if (type == kEvent && dir == kInput) return eventInputs();
    return 0;
  }
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
    if (kVariant == Variant::BusInfoFails) return kResultFalse;
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    if (type == kAudio) {
      const Bus b = (dir == kInput ? audioInputs() : audioOutputs())[static_cast<std::size_t>(index)];
      bus.channelCount = b.channels;
      bus.busType = b.type;
    } else {
      bus.channelCount = 16;
      bus.busType = kMain;
    }
    copyString128(bus.name, dir == kInput ? u"In" : u"Out");
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
  }
  tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override {
    tresult r = index >= 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
    if (kVariant == Variant::ActivateBusFails) r = kResultFalse;
    journal("component.activateBus " + std::to_string(type) + " " + std::to_string(dir) + " " + std::to_string(index) +
                " " + std::to_string(state),
            r);
    return r;
  }
  tresult setActive(TBool state) override {
    const tresult r = state != 0 ? failingFor(Variant::SetActiveFails) : kResultOk;
    journal("component.setActive " + std::to_string(state), r);
    return r;
  }
  tresult setState(IBStream* state) override {
    const tresult r = readState(state, kStateTag, processorGain_);
    journal("component.setState " + fixed6(processorGain_), r);
    return r;
  }
  tresult getState(IBStream* state) override {
    const tresult r = writeState(state, kStateTag, processorGain_);
    journal("component.getState", r);
    return r;
  }

  // IAudioProcessor
  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) override {
    ++arrangementCalls_;
    tresult r = kResultOk;
    if (kVariant == Variant::ArrangementsRefused || (kVariant == Variant::PrimaryRefused && arrangementCalls_ == 1)) {
      r = kResultFalse;
    } else if (kVariant == Variant::ArrangementsNotImplemented) {
      r = kNotImplemented;
    } else if (kStrictArrangements &&
               (!matchesBuses(inputs, numIns, audioInputs()) || !matchesBuses(outputs, numOuts, audioOutputs()))) {
      // As the toolkit's effects do: a layout other than its own is refused, so
      // that getBusArrangement always tells the truth.
      r = kResultFalse;
    }
    std::string line = "processor.setBusArrangements in=";
    for (int32 i = 0; i < numIns && inputs != nullptr; ++i) line += hex(inputs[i]) + ",";
    line += " out=";
    for (int32 i = 0; i < numOuts && outputs != nullptr; ++i) line += hex(outputs[i]) + ",";
    journal(line, r);
    return r;
  }
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    const std::vector<Bus> buses = dir == kInput ? audioInputs() : audioOutputs();
    if (index < 0 || static_cast<std::size_t>(index) >= buses.size()) return kInvalidArgument;
    arr = arrangementFor(buses[static_cast<std::size_t>(index)].channels);
    return kResultOk;
  }
  // IProcessContextRequirements: it reads nothing of the context but asks for the usual fields.
  uint32 getProcessContextRequirements() override {
    return IProcessContextRequirements::kNeedTempo | IProcessContextRequirements::kNeedTransportState |
           IProcessContextRequirements::kNeedProjectTimeMusic;
  }
  tresult canProcessSampleSize(int32 size) override {
    const tresult r = size == kSample32 ? failingFor(Variant::No32Bit) : kResultFalse;
    journal("processor.canProcessSampleSize " + std::to_string(size), r);
    return r;
  }
  uint32 getLatencySamples() override { return kVariant == Variant::Latency ? 128 : 0; }
  tresult setupProcessing(ProcessSetup& setup) override {
    const tresult r = failingFor(Variant::SetupFails);
    journal("processor.setupProcessing mode=" + std::to_string(setup.processMode) +
                " size=" + std::to_string(setup.symbolicSampleSize) +
                " max=" + std::to_string(setup.maxSamplesPerBlock) + " rate=" + fixed6(setup.sampleRate),
            r);
    return r;
  }
  tresult setProcessing(TBool state) override {
    tresult r = kResultOk;
    if (state != 0 && kVariant == Variant::SetProcessingFails) r = kResultFalse;
    if (state != 0 && kVariant == Variant::SetProcessingNotImplemented) r = kNotImplemented;
    journal("processor.setProcessing " + std::to_string(state), r);
    return r;
  }
  tresult process(ProcessData& data) override {
    if (kVariant == Variant::Idle) return kResultOk;
    if constexpr (kVariant == Variant::BlocksInProcess) {
      // A forgotten latch lets it go after two minutes, so no test leaves a process behind for long.
      const char* latch = std::getenv("VELMOR_TEST_PROCESS_LATCH");
      for (int i = 0; latch != nullptr && i < 24000 && ::access(latch, F_OK) != 0; ++i) ::usleep(5000);
    }
    if constexpr (kVariant == Variant::CrashesInProcess || kVariant == Variant::CrashesOnLatch) {
      const char* latch = kVariant == Variant::CrashesOnLatch ? std::getenv("VELMOR_TEST_CRASH_LATCH") : nullptr;
      if (kVariant == Variant::CrashesInProcess || (latch != nullptr && ::access(latch, F_OK) == 0)) {
        // Read back through a volatile, so that no compiler sees the address coming.
        volatile std::uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
      }
    }
    BlockRecord::instance().record(data);
    if (kVariant == Variant::ProcessFails) return kResultFalse;
    lastParameterValue(data.inputParameterChanges, kGainParamId, processorGain_);
    if (kReportsGain && data.outputParameterChanges != nullptr) {
      int32 queueIndex = 0;
      int32 pointIndex = 0;
      if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(kGainParamId, queueIndex)) {
        queue->addPoint(data.numSamples > 0 ? data.numSamples - 1 : 0, processorGain_, pointIndex);
      }
    }
    const float gain = static_cast<float>(processorGain_);
    for (int32 b = 0; b < data.numOutputs && data.outputs != nullptr; ++b) {
      AudioBusBuffers& out = data.outputs[b];
      const AudioBusBuffers* in = b < data.numInputs && data.inputs != nullptr ? &data.inputs[b] : nullptr;
      for (int32 c = 0; c < out.numChannels && out.channelBuffers32 != nullptr; ++c) {
        float* o = out.channelBuffers32[c];
        if (o == nullptr) continue;
        const float* i =
            in != nullptr && c < in->numChannels && in->channelBuffers32 != nullptr ? in->channelBuffers32[c] : nullptr;
        for (int32 s = 0; s < data.numSamples; ++s) o[s] = i != nullptr ? i[s] * gain : 0.0f;
      }
    }
    return kResultOk;
  }
  uint32 getTailSamples() override { return 0; }

  // IEditController
  tresult setComponentState(IBStream* state) override {
    const tresult r = readState(state, kStateTag, controllerGain_);
    journal("controller.setComponentState " + fixed6(controllerGain_), r);
    return r;
  }
  // setState and getState of the controller are the component's: one object, one slot pair.
  int32 getParameterCount() override { return 1; }
  tresult getParameterInfo(int32 index, ParameterInfo& info) override {
    if (index != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kGainParamId;
    copyString128(info.title, u"Gain");
    copyString128(info.shortTitle, u"Gain");
    info.defaultNormalizedValue = kDefaultGain;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
  }
  tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kNotImplemented; }
  tresult getParamValueByString(ParamID, char16*, ParamValue&) override { return kNotImplemented; }
  ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
  ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
  ParamValue getParamNormalized(ParamID id) override { return id == kGainParamId ? controllerGain_ : 0.0; }
  tresult setParamNormalized(ParamID id, ParamValue value) override {
    const tresult r = id == kGainParamId ? kResultOk : kInvalidArgument;
    if (r == kResultOk) controllerGain_ = value;
    journal("controller.setParamNormalized " + std::to_string(id) + " " + fixed6(value), r);
    return r;
  }
  tresult setComponentHandler(IComponentHandler* handler) override {
    if (handler != nullptr) handler->addRef();
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    journal(std::string("controller.setComponentHandler ") + (handler != nullptr ? "set" : "null"), kResultOk);
    return kResultOk;
  }
  IPlugView* createView(FIDString) override { return nullptr; }

  // IConnectionPoint: connected to itself, it holds no reference to itself.
  tresult connect(IConnectionPoint* other) override {
    journal("component.connect" + std::string(other == this ? " self" : ""), kResultOk);
    return other != nullptr ? kResultOk : kInvalidArgument;
  }
  tresult disconnect(IConnectionPoint* other) override {
    journal("component.disconnect" + std::string(other == this ? " self" : ""), kResultOk);
    return other != nullptr ? kResultOk : kInvalidArgument;
  }
  tresult notify(IMessage*) override { return kResultOk; }

  // IEditControllerHostEditing
  tresult beginEditFromHost(ParamID id) override {
    journal("controller.beginEditFromHost " + std::to_string(id), kResultOk);
    return kResultOk;
  }
  tresult endEditFromHost(ParamID id) override {
    journal("controller.endEditFromHost " + std::to_string(id), kResultOk);
    return kResultOk;
  }

 private:
  ~GainEffect() {
    if (handler_ != nullptr) handler_->release();
  }

  ObjectLife life_;
  IComponentHandler* handler_ = nullptr;
  double processorGain_ = kDefaultGain;
  double controllerGain_ = kDefaultGain;
  int arrangementCalls_ = 0;
};

tresult createGain(FIDString cid, FIDString iid, void** obj) {
  *obj = nullptr;
  if (!kGainId.matches(cid)) return kInvalidArgument;
  auto* made = new GainEffect();
  const tresult r = made->queryInterface(iid, obj);
  made->release();
  return r;
}

tresult seeHostContext(FUnknown* context) {
  journal(std::string("factory.setHostContext") + (context != nullptr ? "" : " null"), kResultOk);
  return kResultOk;
}

// "\xED\xA0\x80" is no UTF-8: as UTF-16 it becomes an unpaired surrogate, as bytes it stays broken.
constexpr const char* kOddName = "Velmor \"Gain\" \\ \x01 \xED\xA0\x80 \xC3\x9C";
constexpr bool kOddNamed = kVariant == Variant::OddName || kVariant == Variant::OddNameNarrow;

const TestClass kClasses[] = {
    {kGainId, kAudioModuleClass, kOddNamed ? kOddName : "Velmor Gain", subCategories(), "Velmor Test Audio"},
};
TestFactory factory(kVariant == Variant::OddNameNarrow ? 2 : 3, "Velmor Test Factory", kClasses, 1, nullptr, createGain,
                    seeHostContext);

}  // namespace

namespace {

// A module that takes its time: the test decides when its entry returns, and a
// forgotten latch lets it go after two minutes.
bool waitForEntryLatch() {
  if constexpr (kVariant == Variant::LatchedEntry) {
    const char* latch = std::getenv("VELMOR_TEST_ENTRY_LATCH");
    for (int i = 0; latch != nullptr && i < 24000 && ::access(latch, F_OK) != 0; ++i) ::usleep(5000);
  }
  return true;
}

}  // namespace

VELMOR_TEST_EXPORT bool ModuleEntry(void*) { return waitForEntryLatch(); }
VELMOR_TEST_EXPORT bool ModuleExit() { return true; }
VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() {
  factory.addRef();
  return &factory;
}
VELMOR_HOSTED_TEST_EXPORTS
