#pragma once

// Calling Velmor's hosted test bundles directly from a test: the module, the
// journal it exports, and the small event and parameter lists a block needs.

#include <dlfcn.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst3/Vst3Events.h"
#include "vst3/Vst3Module.h"
#include "vst3/Vst3Params.h"

namespace VELMOR::VST3::TESTING {

inline std::string bundlePath(const std::string& name) {
  return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

class Bundle {
 public:
  explicit Bundle(const std::string& name) {
    std::string error;
    module_ = Module::create(bundlePath(name), error);
    if (!module_) throw std::runtime_error(name + ": " + error);
    // The module is loaded already; this only finds it to look up its exports.
    void* handle = ::dlopen(module_->libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) throw std::runtime_error(name + ": not loaded");
    journal_ = reinterpret_cast<const char* (*)()>(::dlsym(handle, "velmor_test_journal"));
    reset_ = reinterpret_cast<void (*)()>(::dlsym(handle, "velmor_test_journal_reset"));
    live_ = reinterpret_cast<int (*)()>(::dlsym(handle, "velmor_test_live_objects"));
    lastBlock_ = reinterpret_cast<const char* (*)()>(::dlsym(handle, "velmor_test_last_block"));
    ::dlclose(handle);
    if (journal_ == nullptr || reset_ == nullptr || live_ == nullptr || lastBlock_ == nullptr) {
      throw std::runtime_error(name + ": no journal");
    }
    reset_();
  }

  IPluginFactory* factory() const { return module_->factory(); }
  const std::shared_ptr<Module>& module() const { return module_; }

  std::vector<std::string> journal() const {
    std::vector<std::string> lines;
    std::istringstream in(journal_());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void resetJournal() const { reset_(); }
  int liveObjects() const { return live_(); }
  // What the last process() call was handed: a summary line, then one line per event.
  std::vector<std::string> lastBlock() const {
    std::vector<std::string> lines;
    std::istringstream in(lastBlock_());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The ids of the classes of category "Audio Module Class", in factory order.
  std::vector<std::array<uint8, 16>> audioClassIds() const {
    std::vector<std::array<uint8, 16>> ids;
    for (const auto& info : module_->classInfos()) {
      if (info.category == kAudioModuleClass) ids.push_back(info.id);
    }
    return ids;
  }

 private:
  std::shared_ptr<Module> module_;
  const char* (*journal_)() = nullptr;
  void (*reset_)() = nullptr;
  int (*live_)() = nullptr;
  const char* (*lastBlock_)() = nullptr;
};

// A block's events, owned by the test (never released by the plug-in).
class EventListFixture final : public IEventList {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = FUnknown::iid.matches(iid) || IEventList::iid.matches(iid) ? this : nullptr;
    return *obj != nullptr ? kResultOk : kNoInterface;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  int32 getEventCount() override { return static_cast<int32>(events.size()); }
  tresult getEvent(int32 index, Event& e) override {
    if (index < 0 || index >= getEventCount()) return kInvalidArgument;
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
  }
  tresult addEvent(Event& e) override {
    events.push_back(e);
    return kResultOk;
  }

  void noteOn(int32 offset, int16 pitch, float velocity) {
    Event e{};
    e.sampleOffset = offset;
    e.flags = Event::kIsLive;
    e.type = Event::kNoteOnEvent;
    e.noteOn = {0, pitch, 0.0f, velocity, 0, -1};
    events.push_back(e);
  }
  void noteOff(int32 offset, int16 pitch) {
    Event e{};
    e.sampleOffset = offset;
    e.flags = Event::kIsLive;
    e.type = Event::kNoteOffEvent;
    e.noteOff = {0, pitch, 0.0f, -1, 0.0f};
    events.push_back(e);
  }

  std::vector<Event> events;
};

// One block's changes of one parameter, owned by the test.
class ParameterChangesFixture final : public IParameterChanges, public IParamValueQueue {
 public:
  ParameterChangesFixture(ParamID id, std::vector<std::pair<int32, ParamValue>> points)
      : id_(id), points_(std::move(points)) {}

  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }

  int32 getParameterCount() override { return 1; }
  IParamValueQueue* getParameterData(int32 index) override { return index == 0 ? this : nullptr; }
  IParamValueQueue* addParameterData(const ParamID&, int32& index) override {
    index = -1;
    return nullptr;
  }

  ParamID getParameterId() override { return id_; }
  int32 getPointCount() override { return static_cast<int32>(points_.size()); }
  tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return kResultOk;
  }
  tresult addPoint(int32, ParamValue, int32& index) override {
    index = -1;
    return kResultFalse;
  }

 private:
  ParamID id_;
  std::vector<std::pair<int32, ParamValue>> points_;
};

}  // namespace VELMOR::VST3::TESTING
