#pragma once

// What Velmor's hosted test plug-ins share: the journal of the calls they
// received (exported, so tests read it straight from the module), the count
// of their live objects, the state format and the reading of parameter changes.
//
// Exports of every hosted test module:
//   const char* velmor_test_journal()   every call since the last reset, one
//                                       line each ("object.method args -> result");
//                                       valid until the next call of it
//   void velmor_test_journal_reset()    empties the journal and the block record
//   int velmor_test_live_objects()      plug-in objects not yet destroyed
//   const char* velmor_test_last_block() what the last process() call was handed
//                                       (see BlockRecord), "" before the first;
//                                       valid until the next call of it

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "TestFactory.h"
#include "vst3/Vst3Component.h"
#include "vst3/Vst3Controller.h"
#include "vst3/Vst3Events.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3Params.h"
#include "vst3/Vst3Processor.h"
#include "vst3/Vst3Stream.h"
#include "vst3/Vst3View.h"

namespace VELMOR::VST3::TEST {

class Journal {
 public:
  static Journal& instance() {
    static Journal journal;
    return journal;
  }
  void add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_ += line;
    lines_ += '\n';
  }
  const char* snapshot() {
    std::lock_guard lock(mutex_);
    snapshot_ = lines_;
    return snapshot_.c_str();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::string lines_;
  std::string snapshot_;
};

inline void journal(const std::string& line) { Journal::instance().add(line); }
inline void journal(const std::string& line, tresult result) { journal(line + " -> " + std::to_string(result)); }
inline std::string fixed6(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}
inline std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

inline std::atomic<int>& liveObjects() {
  static std::atomic<int> count{0};
  return count;
}

// The reference count and life of one plug-in object; `name` heads its journal lines.
class ObjectLife {
 public:
  explicit ObjectLife(std::string name) : name_(std::move(name)) { ++liveObjects(); }
  ~ObjectLife() {
    journal(name_ + ".destroyed");
    --liveObjects();
  }
  uint32 addRef() { return refs_.fetch_add(1) + 1; }
  uint32 release() { return refs_.fetch_sub(1) - 1; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::atomic<uint32> refs_{1};
};

// State: four tag bytes and one double, the object's parameter value.
inline tresult writeState(IBStream* stream, const char (&tag)[5], double value) {
  if (stream == nullptr) return kInvalidArgument;
  char bytes[12];
  std::memcpy(bytes, tag, 4);
  std::memcpy(bytes + 4, &value, sizeof value);
  int32 written = 0;
  const tresult r = stream->write(bytes, sizeof bytes, &written);
  return r == kResultOk && written == static_cast<int32>(sizeof bytes) ? kResultOk : kResultFalse;
}

inline tresult readState(IBStream* stream, const char (&tag)[5], double& value) {
  if (stream == nullptr) return kInvalidArgument;
  char bytes[12];
  int32 read = 0;
  if (stream->read(bytes, sizeof bytes, &read) != kResultOk || read != static_cast<int32>(sizeof bytes)) {
    return kResultFalse;
  }
  if (std::memcmp(bytes, tag, 4) != 0) return kResultFalse;
  std::memcpy(&value, bytes + 4, sizeof value);
  return kResultOk;
}

// The last value a block's changes give parameter `id`; `value` stays when they give none.
inline void lastParameterValue(IParameterChanges* changes, ParamID id, double& value) {
  if (changes == nullptr) return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr || queue->getParameterId() != id) continue;
    const int32 points = queue->getPointCount();
    int32 offset = 0;
    double point = 0;
    if (points > 0 && queue->getPoint(points - 1, offset, point) == kResultOk) value = point;
  }
}

// What the last process() call was handed, kept without allocating (it runs
// on the host's audio thread) and written out as text only when asked for.
class BlockRecord {
 public:
  static BlockRecord& instance() {
    static BlockRecord record;
    return record;
  }

  void record(ProcessData& data) {
    std::lock_guard lock(mutex_);
    ++calls_;
    samples_ = data.numSamples;
    inputs_ = data.numInputs;
    outputs_ = data.numOutputs;
    inChannels_ = data.numInputs > 0 && data.inputs != nullptr ? data.inputs[0].numChannels : -1;
    outChannels_ = data.numOutputs > 0 && data.outputs != nullptr ? data.outputs[0].numChannels : -1;
    params_ = data.inputParameterChanges != nullptr ? data.inputParameterChanges->getParameterCount() : -1;
    const ProcessContext* context = data.processContext;
    tempo_ = context != nullptr ? context->tempo : -1;
    state_ = context != nullptr ? context->state : 0;
    rate_ = context != nullptr ? context->sampleRate : -1;
    eventCount_ = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : -1;
    for (int32 i = 0; i < eventCount_ && i < kKeptEvents; ++i) {
      if (data.inputEvents->getEvent(i, events_[i]) != kResultOk) events_[i] = Event{};
    }
  }

  void reset() {
    std::lock_guard lock(mutex_);
    calls_ = 0;
    eventCount_ = 0;
  }

  const char* text() {
    std::lock_guard lock(mutex_);
    text_.clear();
    if (calls_ == 0) return text_.c_str();
    text_ = "calls=" + std::to_string(calls_) + " samples=" + std::to_string(samples_) +
            " inputs=" + std::to_string(inputs_) + " outputs=" + std::to_string(outputs_) +
            " inChannels=" + std::to_string(inChannels_) + " outChannels=" + std::to_string(outChannels_) +
            " params=" + std::to_string(params_) + " events=" + std::to_string(eventCount_) +
            " tempo=" + fixed6(tempo_) + " state=" + hex(state_) + " rate=" + fixed6(rate_);
    for (int32 i = 0; i < eventCount_ && i < kKeptEvents; ++i) {
      const Event& e = events_[i];
      text_ += "\nevent type=" + std::to_string(e.type) + " offset=" + std::to_string(e.sampleOffset) +
               " flags=" + std::to_string(e.flags) + " bus=" + std::to_string(e.busIndex);
      if (e.type == Event::kNoteOnEvent) {
        text_ += " channel=" + std::to_string(e.noteOn.channel) + " pitch=" + std::to_string(e.noteOn.pitch) +
                 " velocity=" + fixed6(e.noteOn.velocity) + " length=" + std::to_string(e.noteOn.length) +
                 " noteId=" + std::to_string(e.noteOn.noteId);
      } else if (e.type == Event::kNoteOffEvent) {
        text_ += " channel=" + std::to_string(e.noteOff.channel) + " pitch=" + std::to_string(e.noteOff.pitch) +
                 " velocity=" + fixed6(e.noteOff.velocity) + " noteId=" + std::to_string(e.noteOff.noteId);
      }
    }
    return text_.c_str();
  }

 private:
  static constexpr int32 kKeptEvents = 256;
  std::mutex mutex_;
  std::uint64_t calls_ = 0;
  int32 samples_ = 0, inputs_ = 0, outputs_ = 0, inChannels_ = 0, outChannels_ = 0, params_ = 0, eventCount_ = 0;
  double tempo_ = 0, rate_ = 0;
  uint32 state_ = 0;
  Event events_[kKeptEvents] = {};
  std::string text_;
};

inline void copyString128(String128 field, const char16_t* text) {
  std::memset(field, 0, sizeof(String128));
  for (int i = 0; i < 127 && text[i] != 0; ++i) field[i] = text[i];
}

}  // namespace VELMOR::VST3::TEST

#define VELMOR_HOSTED_TEST_EXPORTS                                                                                    \
  VELMOR_TEST_EXPORT const char* velmor_test_journal() { return VELMOR::VST3::TEST::Journal::instance().snapshot(); } \
  VELMOR_TEST_EXPORT void velmor_test_journal_reset() {                                                               \
    VELMOR::VST3::TEST::Journal::instance().reset();                                                                  \
    VELMOR::VST3::TEST::BlockRecord::instance().reset();                                                              \
  }                                                                                                                   \
  VELMOR_TEST_EXPORT int velmor_test_live_objects() { return VELMOR::VST3::TEST::liveObjects().load(); }              \
  VELMOR_TEST_EXPORT const char* velmor_test_last_block() { return VELMOR::VST3::TEST::BlockRecord::instance().text(); }
