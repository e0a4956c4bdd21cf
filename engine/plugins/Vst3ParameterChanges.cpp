#include "plugins/Vst3ParameterChanges.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

// Twice the queues, so probe runs stay short while every queue is in use.
constexpr std::size_t kIndexSlots = 2 * static_cast<std::size_t>(kMaxChangedParameters);
static_assert((kIndexSlots & (kIndexSlots - 1)) == 0, "the id index needs a power-of-two size");

template <typename Iface>
tresult answerFor(Iface* self, const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || Iface::iid.matches(iid)) {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

}  // namespace

tresult Vst3ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  return answerFor<IParamValueQueue>(this, iid, obj);
}

tresult Vst3ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= count_) return kInvalidArgument;
  sampleOffset = points_[static_cast<std::size_t>(index)].offset;
  value = points_[static_cast<std::size_t>(index)].value;
  return kResultOk;
}

tresult Vst3ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  if (sampleOffset < 0) return kInvalidArgument;
  int32 at = count_;
  while (at > 0 && points_[static_cast<std::size_t>(at - 1)].offset >= sampleOffset) --at;
  if (at < count_ && points_[static_cast<std::size_t>(at)].offset == sampleOffset) {
    points_[static_cast<std::size_t>(at)].value = value;
    index = at;
    return kResultOk;
  }
  if (count_ >= static_cast<int32>(points_.size())) return kResultFalse;
  for (int32 i = count_; i > at; --i) points_[static_cast<std::size_t>(i)] = points_[static_cast<std::size_t>(i - 1)];
  points_[static_cast<std::size_t>(at)] = {sampleOffset, value};
  ++count_;
  index = at;
  return kResultOk;
}

Vst3ParameterChanges::Vst3ParameterChanges()
    : queues_(static_cast<std::size_t>(kMaxChangedParameters)),
      slots_(kIndexSlots, -1),
      slotOfQueue_(static_cast<std::size_t>(kMaxChangedParameters), 0) {}

tresult Vst3ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return answerFor<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* Vst3ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= used_) return nullptr;
  return &queues_[static_cast<std::size_t>(index)];
}

std::size_t Vst3ParameterChanges::slotFor(ParamID id) const {
  std::size_t slot = (static_cast<std::size_t>(id) * 2654435761u) & (kIndexSlots - 1);
  while (slots_[slot] >= 0 && queues_[static_cast<std::size_t>(slots_[slot])].id() != id) {
    slot = (slot + 1) & (kIndexSlots - 1);
  }
  return slot;
}

IParamValueQueue* Vst3ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  const std::size_t slot = slotFor(id);
  if (slots_[slot] >= 0) {
    index = slots_[slot];
    return &queues_[static_cast<std::size_t>(index)];
  }
  if (used_ >= static_cast<int32>(queues_.size())) return nullptr;
  index = used_++;
  queues_[static_cast<std::size_t>(index)].reset(id);
  slots_[slot] = index;
  slotOfQueue_[static_cast<std::size_t>(index)] = slot;
  return &queues_[static_cast<std::size_t>(index)];
}

bool Vst3ParameterChanges::addChange(ParamID id, int32 sampleOffset, ParamValue value) {
  int32 index = 0;
  IParamValueQueue* queue = addParameterData(id, index);
  int32 point = 0;
  return queue != nullptr && queue->addPoint(sampleOffset, value, point) == kResultOk;
}

void Vst3ParameterChanges::clear() {
  for (int32 i = 0; i < used_; ++i) slots_[slotOfQueue_[static_cast<std::size_t>(i)]] = -1;
  used_ = 0;
}

}  // namespace AUDIO_PROCESSING
