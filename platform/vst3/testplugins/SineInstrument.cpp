// A sine instrument: a component with one event input and one stereo output,
// and a separate edit controller with one parameter ("Level"). The two connect
// through connection points; the controller greets the component with a host
// message. Built once as it is and once per misbehaviour (VELMOR_TEST_VARIANT).
#include <cmath>
#include <numbers>

#include "HostedPlugin.h"
#ifdef VELMOR_TEST_VIEW
#include "TestX11View.h"
#endif

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {

enum class Variant {
  Normal,
  TwoClasses,         // a first audio class whose initialize answers kResultFalse
  NoAudioClass,       // the factory lists only the controller
  ControllerFails,    // the controller's initialize answers kResultFalse
  NoControllerClass,  // getControllerClassId answers kResultFalse
  NoConnection,       // neither object offers IConnectionPoint
  NoPluginBase,       // the component does not offer IPluginBase
  NoProcessor,        // the component does not offer IAudioProcessor
  CreateFails,        // the factory makes no component
  GetStateFalse,      // the component's getState answers kResultFalse
  NoOutputBus,        // the component has no audio output bus
};
#ifdef VELMOR_TEST_VARIANT
constexpr Variant kVariant = Variant::VELMOR_TEST_VARIANT;
#else
constexpr Variant kVariant = Variant::Normal;
#endif

constexpr InterfaceId kBrokenId = InterfaceId::fromWords(0x56454C4D, 0x53494E45, 0x00000000, 0x000000B0);
constexpr InterfaceId kComponentId = InterfaceId::fromWords(0x56454C4D, 0x53494E45, 0x00000000, 0x00000001);
constexpr InterfaceId kControllerId = InterfaceId::fromWords(0x56454C4D, 0x53494E45, 0x00000000, 0x00000002);
constexpr ParamID kLevelId = 0;
constexpr double kDefaultLevel = 0.8;
constexpr char kStateTag[5] = "VSIN";
constexpr const char* kHelloMessage = "velmor.sine.hello";
constexpr int kMaxVoices = 8;

bool offers(FIDString iid, const InterfaceId& id) { return id.matches(iid); }

class SineComponent final : public IComponent,
                            public IAudioProcessor,
                            public IConnectionPoint,
                            public IProcessContextRequirements {
 public:
  explicit SineComponent(bool refuseInitialize)
      : life_(refuseInitialize ? "broken" : "component"), refuseInitialize_(refuseInitialize) {}

  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = nullptr;
    if (offers(iid, FUnknown::iid) || offers(iid, IComponent::iid)) {
      *obj = static_cast<IComponent*>(this);
    } else if (offers(iid, IPluginBase::iid) && kVariant != Variant::NoPluginBase) {
      *obj = static_cast<IPluginBase*>(this);
    } else if (offers(iid, IAudioProcessor::iid) && kVariant != Variant::NoProcessor) {
      *obj = static_cast<IAudioProcessor*>(this);
    } else if (offers(iid, IConnectionPoint::iid) && kVariant != Variant::NoConnection) {
      *obj = static_cast<IConnectionPoint*>(this);
    } else if (offers(iid, IProcessContextRequirements::iid)) {
      *obj = static_cast<IProcessContextRequirements*>(this);
    } else {
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  // A sine reads nothing of the context; it asks for the transport state only.
  uint32 getProcessContextRequirements() override { return IProcessContextRequirements::kNeedTransportState; }
  uint32 addRef() override { return life_.addRef(); }
  uint32 release() override {
    const uint32 left = life_.release();
    if (left == 0) delete this;
    return left;
  }

  tresult initialize(FUnknown* context) override {
    const tresult r = refuseInitialize_ ? kResultFalse : kResultOk;
    journal(life_.name() + ".initialize" + (context != nullptr ? "" : " without context"), r);
    return r;
  }
  tresult terminate() override {
    journal(life_.name() + ".terminate", kResultOk);
    return kResultOk;
  }

  tresult getControllerClassId(TUID classId) override {
    if (kVariant == Variant::NoControllerClass) return kResultFalse;
    std::memcpy(classId, kControllerId.data(), 16);
    return kResultOk;
  }
  tresult setIoMode(IoMode) override { return kNotImplemented; }
  int32 getBusCount(MediaType type, BusDirection dir) override {
    if (type == kAudio && dir == kOutput) return kVariant == Variant::NoOutputBus ? 0 : 1;
    if (type == kEvent && dir == kInput) return 1;
    return 0;
  }
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
    if (index != 0 || getBusCount(type, dir) < 1) return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    bus.channelCount = type == kAudio ? 2 : 16;
    copyString128(bus.name, type == kAudio ? u"Output" : u"Notes");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
  }
  tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override {
    const tresult r = index >= 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
    journal(life_.name() + ".activateBus " + std::to_string(type) + " " + std::to_string(dir) + " " +
                std::to_string(index) + " " + std::to_string(state),
            r);
    return r;
  }
  tresult setActive(TBool state) override {
    for (auto& voice : voices_) voice.pitch = -1;
    journal(life_.name() + ".setActive " + std::to_string(state), kResultOk);
    return kResultOk;
  }
  tresult setState(IBStream* state) override {
    const tresult r = readState(state, kStateTag, level_);
    journal(life_.name() + ".setState " + fixed6(level_), r);
    return r;
  }
  tresult getState(IBStream* state) override {
    const tresult r = kVariant == Variant::GetStateFalse ? kResultFalse : writeState(state, kStateTag, level_);
    journal(life_.name() + ".getState", r);
    return r;
  }

  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) override {
    std::string line = life_.name() + ".setBusArrangements in=" + std::to_string(numIns) + " out=";
    for (int32 i = 0; i < numOuts && outputs != nullptr; ++i) line += hex(outputs[i]) + " ";
    const tresult r =
        numIns == 0 && inputs == nullptr && numOuts == getBusCount(kAudio, kOutput) ? kResultOk : kResultFalse;
    journal(line, r);
    return r;
  }
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    if (dir != kOutput || index != 0 || getBusCount(kAudio, kOutput) < 1) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultOk;
  }
  tresult canProcessSampleSize(int32 size) override {
    const tresult r = size == kSample32 ? kResultOk : kResultFalse;
    journal(life_.name() + ".canProcessSampleSize " + std::to_string(size), r);
    return r;
  }
  uint32 getLatencySamples() override { return 0; }
  tresult setupProcessing(ProcessSetup& setup) override {
    sampleRate_ = setup.sampleRate;
    journal(life_.name() + ".setupProcessing mode=" + std::to_string(setup.processMode) +
                " size=" + std::to_string(setup.symbolicSampleSize) +
                " max=" + std::to_string(setup.maxSamplesPerBlock) + " rate=" + fixed6(setup.sampleRate),
            kResultOk);
    return kResultOk;
  }
  tresult setProcessing(TBool state) override {
    journal(life_.name() + ".setProcessing " + std::to_string(state), kResultOk);
    return kResultOk;
  }
  tresult process(ProcessData& data) override {
    BlockRecord::instance().record(data);
    lastParameterValue(data.inputParameterChanges, kLevelId, level_);
    if (data.numOutputs < 1 || data.outputs == nullptr) return kResultOk;
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = out.channelBuffers32 != nullptr ? out.numChannels : 0;
    for (int32 c = 0; c < channels; ++c) {
      if (out.channelBuffers32[c] != nullptr)
        std::fill(out.channelBuffers32[c], out.channelBuffers32[c] + data.numSamples, 0.0f);
    }
    int32 nextEvent = 0;
    const int32 eventCount = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : 0;
    for (int32 s = 0; s < data.numSamples; ++s) {
      Event e{};
      while (nextEvent < eventCount && data.inputEvents->getEvent(nextEvent, e) == kResultOk && e.sampleOffset <= s) {
        handle(e);
        ++nextEvent;
      }
      double sample = 0;
      for (auto& voice : voices_) {
        if (voice.pitch < 0) continue;
        sample += level_ * voice.velocity * std::sin(voice.phase);
        voice.phase += 2 * std::numbers::pi * voice.frequency / sampleRate_;
        if (voice.phase > 2 * std::numbers::pi) voice.phase -= 2 * std::numbers::pi;
      }
      for (int32 c = 0; c < channels; ++c) {
        if (out.channelBuffers32[c] != nullptr) out.channelBuffers32[c][s] = static_cast<float>(sample);
      }
    }
    out.silenceFlags = 0;
    return kResultOk;
  }
  uint32 getTailSamples() override { return 0; }

  tresult connect(IConnectionPoint* other) override {
    if (other == nullptr) return kInvalidArgument;
    if (peer_ != nullptr) return kResultFalse;
    peer_ = other;
    peer_->addRef();
    journal(life_.name() + ".connect", kResultOk);
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint* other) override {
    const tresult r = other != nullptr && other == peer_ ? kResultOk : kInvalidArgument;
    if (r == kResultOk) {
      peer_->release();
      peer_ = nullptr;
    }
    journal(life_.name() + ".disconnect", r);
    return r;
  }
  tresult notify(IMessage* message) override {
    if (message == nullptr || message->getMessageID() == nullptr) return kInvalidArgument;
    std::string line = life_.name() + ".notify " + message->getMessageID();
    double level = 0;
    if (message->getAttributes() != nullptr && message->getAttributes()->getFloat("level", level) == kResultOk) {
      line += " level=" + fixed6(level);
    }
    journal(line, kResultOk);
    return kResultOk;
  }

 private:
  struct Voice {
    int pitch = -1;
    double velocity = 0;
    double frequency = 0;
    double phase = 0;
  };
  ~SineComponent() {
    if (peer_ != nullptr) peer_->release();
  }
  void handle(const Event& e) {
    if (e.type == Event::kNoteOnEvent && e.noteOn.velocity > 0) {
      for (auto& voice : voices_) {
        if (voice.pitch >= 0) continue;
        voice = {e.noteOn.pitch, e.noteOn.velocity, 440.0 * std::pow(2.0, (e.noteOn.pitch - 69) / 12.0), 0};
        return;
      }
    } else if (e.type == Event::kNoteOffEvent || e.type == Event::kNoteOnEvent) {
      const int pitch = e.type == Event::kNoteOffEvent ? e.noteOff.pitch : e.noteOn.pitch;
      for (auto& voice : voices_) {
        if (voice.pitch == pitch) voice.pitch = -1;
      }
    }
  }

  ObjectLife life_;
  bool refuseInitialize_;
  IConnectionPoint* peer_ = nullptr;
  double level_ = kDefaultLevel;
  double sampleRate_ = 48000;
  Voice voices_[kMaxVoices];
};

class SineController final : public IEditController, public IConnectionPoint {
 public:
  SineController() : life_("controller") {}

  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = nullptr;
    if (offers(iid, FUnknown::iid) || offers(iid, IPluginBase::iid) || offers(iid, IEditController::iid)) {
      *obj = static_cast<IEditController*>(this);
    } else if (offers(iid, IConnectionPoint::iid) && kVariant != Variant::NoConnection) {
      *obj = static_cast<IConnectionPoint*>(this);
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

  tresult initialize(FUnknown* context) override {
    const tresult r = kVariant == Variant::ControllerFails ? kResultFalse : kResultOk;
    if (r == kResultOk && context != nullptr) {
      void* app = nullptr;
      if (context->queryInterface(IHostApplication::iid.data(), &app) == kResultOk)
        host_ = static_cast<IHostApplication*>(app);
    }
    journal(life_.name() + ".initialize" + (host_ != nullptr ? "" : " without host"), r);
    return r;
  }
  tresult terminate() override {
    if (host_ != nullptr) host_->release();
    host_ = nullptr;
    journal(life_.name() + ".terminate", kResultOk);
    return kResultOk;
  }

  tresult setComponentState(IBStream* state) override {
    const tresult r = readState(state, kStateTag, level_);
    journal(life_.name() + ".setComponentState " + fixed6(level_), r);
    return r;
  }
  tresult setState(IBStream*) override { return kResultOk; }
  tresult getState(IBStream*) override { return kResultOk; }
  int32 getParameterCount() override { return 1; }
  tresult getParameterInfo(int32 index, ParameterInfo& info) override {
    if (index != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kLevelId;
    copyString128(info.title, u"Level");
    copyString128(info.shortTitle, u"Lvl");
    info.defaultNormalizedValue = kDefaultLevel;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
  }
  tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
    if (id != kLevelId) return kInvalidArgument;
    const std::string text = fixed6(value);
    std::memset(string, 0, sizeof(String128));
    for (std::size_t i = 0; i < text.size() && i < 127; ++i) string[i] = static_cast<char16>(text[i]);
    return kResultOk;
  }
  tresult getParamValueByString(ParamID, char16*, ParamValue&) override { return kNotImplemented; }
  ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
  ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
  ParamValue getParamNormalized(ParamID id) override { return id == kLevelId ? level_ : 0.0; }
  tresult setParamNormalized(ParamID id, ParamValue value) override {
    const tresult r = id == kLevelId ? kResultOk : kInvalidArgument;
    if (r == kResultOk) level_ = value;
    journal(life_.name() + ".setParamNormalized " + std::to_string(id) + " " + fixed6(value), r);
    return r;
  }
  tresult setComponentHandler(IComponentHandler* handler) override {
    if (handler != nullptr) handler->addRef();
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    journal(life_.name() + ".setComponentHandler " + (handler != nullptr ? "set" : "null"), kResultOk);
    return kResultOk;
  }
  IPlugView* createView(FIDString name) override {
#ifdef VELMOR_TEST_VIEW
    if (name != nullptr && std::strcmp(name, kViewTypeEditor) == 0) {
      journal("controller.createView editor");
      // A click halves the level, as the user's edit: the controller and, through the
      // host's component handler, the processor take it.
      return new TestX11View(ViewKind::VELMOR_TEST_VIEW, [this] {
        level_ *= 0.5;
        if (handler_ == nullptr) return;
        handler_->beginEdit(kLevelId);
        handler_->performEdit(kLevelId, level_);
        handler_->endEdit(kLevelId);
      });
    }
#endif
    (void)name;
    return nullptr;
  }

  tresult connect(IConnectionPoint* other) override {
    if (other == nullptr) return kInvalidArgument;
    if (peer_ != nullptr) return kResultFalse;
    peer_ = other;
    peer_->addRef();
    journal(life_.name() + ".connect", kResultOk);
    greet();
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint* other) override {
    const tresult r = other != nullptr && other == peer_ ? kResultOk : kInvalidArgument;
    if (r == kResultOk) {
      peer_->release();
      peer_ = nullptr;
    }
    journal(life_.name() + ".disconnect", r);
    return r;
  }
  tresult notify(IMessage*) override { return kResultOk; }

 private:
  ~SineController() {
    if (peer_ != nullptr) peer_->release();
    if (handler_ != nullptr) handler_->release();
    if (host_ != nullptr) host_->release();
  }
  // A message made by the host, as plug-ins send their processors data.
  void greet() {
    if (host_ == nullptr) return;
    TUID cid;
    TUID iid;
    std::memcpy(cid, IMessage::iid.data(), 16);
    std::memcpy(iid, IMessage::iid.data(), 16);
    void* obj = nullptr;
    if (host_->createInstance(cid, iid, &obj) != kResultOk || obj == nullptr) {
      journal(life_.name() + ".greet no message");
      return;
    }
    auto* message = static_cast<IMessage*>(obj);
    message->setMessageID(kHelloMessage);
    if (message->getAttributes() != nullptr) message->getAttributes()->setFloat("level", level_);
    peer_->notify(message);
    message->release();
  }

  ObjectLife life_;
  IHostApplication* host_ = nullptr;
  IConnectionPoint* peer_ = nullptr;
  IComponentHandler* handler_ = nullptr;
  double level_ = kDefaultLevel;
};

tresult createSine(FIDString cid, FIDString iid, void** obj) {
  *obj = nullptr;
  FUnknown* made = nullptr;
  if (kComponentId.matches(cid) && kVariant != Variant::CreateFails) {
    made = static_cast<IComponent*>(new SineComponent(false));
  } else if (kBrokenId.matches(cid) && kVariant == Variant::TwoClasses) {
    made = static_cast<IComponent*>(new SineComponent(true));
  } else if (kControllerId.matches(cid)) {
    made = static_cast<IEditController*>(new SineController());
  } else {
    return kInvalidArgument;
  }
  const tresult r = made->queryInterface(iid, obj);
  made->release();
  return r;
}

tresult seeHostContext(FUnknown* context) {
  journal(std::string("factory.setHostContext") + (context != nullptr ? "" : " null"), kResultOk);
  return kResultOk;
}

const TestClass kBroken = {kBrokenId, kAudioModuleClass, "Velmor Sine Broken", "Instrument|Synth", "Velmor Test Audio"};
const TestClass kComponent = {kComponentId, kAudioModuleClass, "Velmor Sine", "Instrument|Synth", "Velmor Test Audio"};
const TestClass kController = {kControllerId, kComponentControllerClass, "Velmor Sine Controller", "",
                               "Velmor Test Audio"};

constexpr int32 kClassCount = kVariant == Variant::TwoClasses ? 3 : kVariant == Variant::NoAudioClass ? 1 : 2;
const TestClass kClasses[3] = {
    kVariant == Variant::TwoClasses     ? kBroken
    : kVariant == Variant::NoAudioClass ? kController
                                        : kComponent,
    kVariant == Variant::TwoClasses ? kComponent : kController,
    kController,
};
TestFactory factory(3, "Velmor Test Factory", kClasses, kClassCount, nullptr, createSine, seeHostContext);

}  // namespace

VELMOR_TEST_MODULE_EXPORTS(factory)
VELMOR_HOSTED_TEST_EXPORTS
#ifdef VELMOR_TEST_VIEW
VELMOR_TEST_VIEW_EXPORTS
#endif
