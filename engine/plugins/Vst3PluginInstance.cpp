#include "plugins/Vst3PluginInstance.h"

#include <utility>

#include "plugins/PluginCategory.h"
#include "plugins/Vst3ConnectionProxy.h"
#include "plugins/Vst3HostContext.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3Module.h"
#include "plugins/Vst3PluginInstanceImpl.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Text.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

std::string pairDetail(const char* first, tresult r1, const char* second, tresult r2) {
  return std::string(first) + "=" + std::to_string(r1) + ", " + second + "=" + std::to_string(r2);
}

}  // namespace

Vst3PluginInstance::Vst3PluginInstance() : impl_(std::make_unique<Impl>()) {}

// A timer still registered would call into this instance once it is gone.
Vst3PluginInstance::~Vst3PluginInstance() { stopControllerUpdates(); }

bool Vst3PluginInstance::load(Vst3Module& module, double sampleRate, std::int32_t maxBlockSize,
                              std::int32_t inputChannels, std::int32_t outputChannels) {
  unload();
  const Vst3PluginState kept = std::exchange(impl_->stateForLoad, {});
  impl_->lastError.clear();
  if (!module.isLoaded() || module.factory() == nullptr) return false;
  impl_->sourceModule = &module;
  // The class walk, the objects' creation and their set-up all run plug-in code.
  // A kept state goes in before activation, as the plug-in's own saved settings would.
  if (shielded(*impl_, "loading", false, [&] {
        if (!loadComponent()) return false;
        if (!kept.empty()) restoreState(kept);
        return setupProcessor(sampleRate, maxBlockSize, inputChannels, outputChannels);
      })) {
    startControllerUpdates();
    return true;
  }
  unload();
  return false;
}

bool Vst3PluginInstance::isLoaded() const { return impl_->component && impl_->audioProcessor && impl_->loaded; }

bool Vst3PluginInstance::ensureHostContext() {
  Impl& d = *impl_;
  if (d.hostContext) return true;
  if (!d.runLoop) d.runLoop = PluginUiRunLoop::create();
  d.hostContext = createVst3HostContext(d.runLoop.get());
  if (!d.hostContext) {
    d.lastError = "Failed to create VST3 host application context";
    return false;
  }
  if (auto support = queryVst3<IPlugInterfaceSupport>(d.hostContext)) {
    const tresult handler = support->isPlugInterfaceSupported(kIDataExchangeHandlerIid.data());
    const tresult receiver = support->isPlugInterfaceSupported(kIDataExchangeReceiverIid.data());
    logHostCall("HostContext", "IPlugInterfaceSupport::isPlugInterfaceSupported",
                pairDetail("IDataExchangeHandler", handler, "IDataExchangeReceiver", receiver));
  } else {
    logHostCall("HostContext", "IPlugInterfaceSupport", "not available");
  }
  return true;
}

bool Vst3PluginInstance::loadComponent() {
  Impl& d = *impl_;
  if (!ensureHostContext()) return false;
  IPluginFactory* factory = d.sourceModule->factory();
  if (auto factory3 = queryVst3<IPluginFactory3>(factory)) factory3->setHostContext(d.hostContext.get());
  // The class the load asked for, or else the first audio class that loads.
  for (const ClassInfo& cls : d.sourceModule->audioClasses()) {
    if (!loadClass(cls)) continue;
    connectComponents();
    syncControllerState();
    return true;
  }
  d.lastError = "No suitable VST3 audio effect class found";
  return false;
}

// The controller class the component names, initialised on its own; empty when
// there is none or it does not initialise (then it is let go without terminate).
Vst3Ref<IEditController> Vst3PluginInstance::separateController(IPluginFactory* factory,
                                                                const Vst3Ref<IComponent>& component) {
  TUID controllerId{};
  if (component->getControllerClassId(controllerId) != kResultOk) return {};
  void* made = nullptr;
  if (factory->createInstance(controllerId, IEditController::iid.data(), &made) != kResultOk || made == nullptr) {
    return {};
  }
  auto controller = Vst3Ref<IEditController>::adopt(static_cast<IEditController*>(made));
  auto base = queryVst3<IPluginBase>(controller);
  if (!base) return {};
  const tresult initialized = base->initialize(impl_->hostContext.get());
  if (initialized != kResultOk) {
    impl_->lastError = formatTresultError("IEditController::initialize failed", initialized);
    return {};
  }
  return controller;
}

// Everything taken for a class that fails is released by the references going
// out of scope; only objects that were initialised are terminated.
bool Vst3PluginInstance::loadClass(const ClassInfo& cls) {
  Impl& d = *impl_;
  IPluginFactory* factory = d.sourceModule->factory();
  const std::string& name = cls.name;

  void* made = nullptr;
  if (factory->createInstance(reinterpret_cast<FIDString>(cls.id.data()), IComponent::iid.data(), &made) != kResultOk ||
      made == nullptr) {
    return false;
  }
  auto component = Vst3Ref<IComponent>::adopt(static_cast<IComponent*>(made));
  auto componentBase = queryVst3<IPluginBase>(component);
  if (!componentBase) {
    d.lastError = "Component does not implement IPluginBase for class: " + name;
    return false;
  }
  const tresult initialized = componentBase->initialize(d.hostContext.get());
  logHostCall(name, "IComponent::initialize", tresultDetail(initialized));
  if (initialized != kResultOk) {
    d.lastError = formatTresultError("IComponent::initialize failed", initialized);
    return false;
  }
  auto processor = queryVst3<IAudioProcessor>(component);
  if (!processor) {
    d.lastError = "IComponent does not implement IAudioProcessor for class: " + name;
    componentBase->terminate();
    return false;
  }

  auto controller = queryVst3<IEditController>(component);
  const bool separate = !controller;
  if (separate) controller = separateController(factory, component);
  if (!controller) {
    componentBase->terminate();
    d.lastError = "Controller is not available for class: " + name;
    return false;
  }

  d.component = component;
  d.audioProcessor = processor;
  d.controller = controller;
  d.controllerIsSeparate = separate;
  d.plugin = cls.name;
  d.classId = classIdText(cls.id);
  d.vendor = cls.vendor.empty() ? d.sourceModule->factoryVendor() : cls.vendor;
  d.pluginVersion = cls.version;

  classify(cls);

  const bool receives = static_cast<bool>(queryVst3Id(d.controller, kIDataExchangeReceiverIid));
  logHostCall(
      d.plugin, "IDataExchangeReceiver availability",
      receives ? "controller supports IDataExchangeReceiver" : "controller does not support IDataExchangeReceiver");
  return true;
}

void Vst3PluginInstance::classify(const ClassInfo& cls) {
  Impl& d = *impl_;
  PluginBusCounts buses;
  buses.audioInputs = d.component->getBusCount(kAudio, kInput);
  buses.audioOutputs = d.component->getBusCount(kAudio, kOutput);
  buses.eventInputs = d.component->getBusCount(kEvent, kInput);
  const PluginClassification result = classifyPluginBuses(pluginDeclarationFromSubCategories(cls.subCategories), buses);
  d.pluginCategory = result.pluginCategory;
  d.categoryReason = result.categoryReason;
  d.categoryOverrode = result.categoryOverrode;
  d.isInstrument = result.isInstrument;
  d.categoryBuses = result.categoryBuses;
  d.loaded = true;
  logHostCall(cls.name, "classifyPluginCategory", classificationLogDetail(result));
}

void Vst3PluginInstance::connectComponents() {
  Impl& d = *impl_;
  d.componentConnection.reset();
  d.controllerConnection.reset();
  if (!d.component || !d.controller) return;
  d.componentConnection = queryVst3<IConnectionPoint>(d.component);
  d.controllerConnection = queryVst3<IConnectionPoint>(d.controller);
  logHostCall(d.plugin, "IConnectionPoint availability",
              std::string("component=") + yesNo(static_cast<bool>(d.componentConnection)) +
                  ", controller=" + yesNo(static_cast<bool>(d.controllerConnection)));
  if (!d.componentConnection || !d.controllerConnection) return;
  // Each side is given a proxy of the other, never the object itself: the host
  // then sees every message and hands on on the right thread what was sent elsewhere.
  d.toController = Vst3ConnectionProxy::create(d.plugin, "component->controller");
  d.toComponent = Vst3ConnectionProxy::create(d.plugin, "controller->component");
  d.toController->connect(d.controllerConnection.get());
  d.toComponent->connect(d.componentConnection.get());
  const tresult toController = d.componentConnection->connect(d.toController.get());
  const tresult toComponent = d.controllerConnection->connect(d.toComponent.get());
  logHostCall(d.plugin, "IConnectionPoint::connect",
              pairDetail("component->controller", toController, "controller->component", toComponent));
}

void Vst3PluginInstance::disconnectComponents() {
  Impl& d = *impl_;
  if (d.componentConnection && d.controllerConnection && d.toController && d.toComponent) {
    const tresult fromController = d.componentConnection->disconnect(d.toController.get());
    const tresult fromComponent = d.controllerConnection->disconnect(d.toComponent.get());
    logHostCall(d.plugin, "IConnectionPoint::disconnect",
                pairDetail("component->controller", fromController, "controller->component", fromComponent));
  }
  if (d.toController) d.toController->disconnect(nullptr);
  if (d.toComponent) d.toComponent->disconnect(nullptr);
  d.toController = {};
  d.toComponent = {};
  d.componentConnection.reset();
  d.controllerConnection.reset();
}

void Vst3PluginInstance::deliverQueuedMessages() {
  Impl& d = *impl_;
  if (d.toController) d.toController->deliverQueued();
  if (d.toComponent) d.toComponent->deliverQueued();
}

void Vst3PluginInstance::unload() {
  stopControllerUpdates();
  releasePlugin();
  Impl& d = *impl_;
  // What the plug-in left registered goes before its module can be released.
  shieldedVoid(
      d, "unloading",
      [&] {
        if (d.runLoop) d.runLoop->dropAll();
        d.runLoop.reset();
        d.hostContext.reset();
        d.editorView.reset();
        d.componentHandler.reset();
      },
      true);
  resetAfterRelease();
}

void Vst3PluginInstance::resetAfterRelease() {
  Impl& d = *impl_;
  d.busBuffers.clear();
  d.inputBusPointers.clear();
  d.outputBusPointers.clear();
  d.inputBusChannels.clear();
  d.outputBusChannels.clear();
  d.inputChannelOffsets.clear();
  d.outputChannelOffsets.clear();
  d.inputScratch.clear();
  d.outputScratch.clear();
  d.inputBusCount = d.outputBusCount = 0;
  d.inputBus0Channels = d.outputBus0Channels = 0;
  d.activeInputBusCount = d.activeOutputBusCount = 0;
  d.totalInputChannels = d.totalOutputChannels = 0;
  d.inputChannels = d.outputChannels = 0;
  d.isInstrument = false;
  d.processCalls = 0;
  d.processErrors = 0;
  d.lastResult = 0;
  d.midiEventsFed = 0;
  d.inputPeakCh0 = d.inputPeakCh1 = d.outputPeakCh0 = d.outputPeakCh1 = 0.0f;
  d.tempoBpm = kDefaultTempoBpm;
  d.pendingRestartFlags = 0;
  // Nothing processes while an instance is torn down, so both sides of the
  // edit queues are idle here.
  d.inputTransfer.clear();
  d.outputTransfer.clear();
  d.eventList.clear();
  d.subBlockEvents.clear();
  d.inputChanges.clear();
  d.outputChanges.clear();
  d.blockContext = {};
  d.plugin.clear();
  d.vendor.clear();
  d.classId.clear();
  d.pluginVersion.clear();
  d.loaded = false;
  d.sourceModule = nullptr;
}

Vst3PluginInfo Vst3PluginInstance::info() const {
  const Impl& d = *impl_;
  Vst3PluginInfo out;
  out.plugin = d.plugin;
  out.vendor = d.vendor;
  out.classId = d.classId;
  out.pluginVersion = d.pluginVersion;
  out.lastError = d.lastError;
  out.pluginCategory = d.pluginCategory;
  out.categoryBuses = d.categoryBuses;
  out.categoryReason = d.categoryReason;
  out.categoryOverrode = d.categoryOverrode;
  out.inputBusCount = d.inputBusCount;
  out.outputBusCount = d.outputBusCount;
  out.inputBus0Channels = d.inputBus0Channels;
  out.outputBus0Channels = d.outputBus0Channels;
  out.latencySamples = d.latencySamples;
  out.inputPeakCh0 = d.inputPeakCh0.load(std::memory_order_relaxed);
  out.inputPeakCh1 = d.inputPeakCh1.load(std::memory_order_relaxed);
  out.outputPeakCh0 = d.outputPeakCh0.load(std::memory_order_relaxed);
  out.outputPeakCh1 = d.outputPeakCh1.load(std::memory_order_relaxed);
  out.processCalls = d.processCalls.load(std::memory_order_relaxed);
  out.processErrors = d.processErrors.load(std::memory_order_relaxed);
  out.lastResult = d.lastResult.load(std::memory_order_relaxed);
  out.midiEventsFed = d.midiEventsFed.load(std::memory_order_relaxed);
  out.loaded = d.loaded;
  out.componentActive = d.componentActive;
  out.processing = d.processing;
  out.editorOpen = static_cast<bool>(d.editorView);
  return out;
}

Vst3ProcessingLayout Vst3PluginInstance::processingLayout() const {
  const Impl& d = *impl_;
  Vst3ProcessingLayout out;
  out.sampleRate = d.sampleRate;
  out.maxBlockSize = d.maxBlockSize;
  out.inputChannels = d.inputChannels;
  out.outputChannels = d.outputChannels;
  out.activeInputBusCount = d.activeInputBusCount;
  out.activeOutputBusCount = d.activeOutputBusCount;
  out.totalInputChannels = d.totalInputChannels;
  out.totalOutputChannels = d.totalOutputChannels;
  out.eventInputBusCount = d.eventInputBusCount;
  out.eventOutputBusCount = d.eventOutputBusCount;
  out.midiEffect = d.midiEffect;
  out.inputBusChannels = d.inputBusChannels;
  out.outputBusChannels = d.outputBusChannels;
  out.inputChannelOffsets = d.inputChannelOffsets;
  out.outputChannelOffsets = d.outputChannelOffsets;
  out.busBufferRecords = d.busBuffers.size();
  out.inputScratchBuffers = d.inputScratch.size();
  out.outputScratchBuffers = d.outputScratch.size();
  if (!d.inputScratch.empty()) out.scratchFrames = d.inputScratch.front().size();
  if (!d.outputScratch.empty()) out.scratchFrames = d.outputScratch.front().size();
  return out;
}

}  // namespace AUDIO_PROCESSING
