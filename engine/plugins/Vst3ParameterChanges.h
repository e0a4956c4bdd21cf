#pragma once

#include <array>
#include <vector>

#include "plugins/Vst3HostLimits.h"
#include "vst3/Vst3Params.h"

namespace AUDIO_PROCESSING {

// The points of one parameter in one block, ordered by sample offset, one point
// per offset: a later point at an offset replaces the value there.
class Vst3ParamValueQueue final : public VELMOR::VST3::IParamValueQueue {
 public:
  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return 1; }
  VELMOR::VST3::uint32 release() override { return 1; }

  VELMOR::VST3::ParamID getParameterId() override { return id_; }
  VELMOR::VST3::int32 getPointCount() override { return count_; }
  VELMOR::VST3::tresult getPoint(VELMOR::VST3::int32 index, VELMOR::VST3::int32& sampleOffset,
                                 VELMOR::VST3::ParamValue& value) override;
  // A negative offset is refused; so is a new offset once the queue is full.
  VELMOR::VST3::tresult addPoint(VELMOR::VST3::int32 sampleOffset, VELMOR::VST3::ParamValue value,
                                 VELMOR::VST3::int32& index) override;

  VELMOR::VST3::ParamID id() const { return id_; }
  void reset(VELMOR::VST3::ParamID id) {
    id_ = id;
    count_ = 0;
  }

 private:
  struct Point {
    VELMOR::VST3::int32 offset = 0;
    VELMOR::VST3::ParamValue value = 0.0;
  };
  VELMOR::VST3::ParamID id_ = 0;
  VELMOR::VST3::int32 count_ = 0;
  std::array<Point, kMaxPointsPerParameter> points_{};
};

// One block's parameter changes in one direction: a queue per parameter, in the
// order the parameters first appeared. Every queue and the id index are made at
// construction; clearing only forgets the queues in use, so a block costs what
// it carries, never the capacity. The host owns it: addRef and release change
// nothing.
class Vst3ParameterChanges final : public VELMOR::VST3::IParameterChanges {
 public:
  Vst3ParameterChanges();

  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return 1; }
  VELMOR::VST3::uint32 release() override { return 1; }

  VELMOR::VST3::int32 getParameterCount() override { return used_; }
  VELMOR::VST3::IParamValueQueue* getParameterData(VELMOR::VST3::int32 index) override;
  // The parameter's queue (made when it has none yet); null when every queue is taken.
  VELMOR::VST3::IParamValueQueue* addParameterData(const VELMOR::VST3::ParamID& id,
                                                   VELMOR::VST3::int32& index) override;

  // One point of `id`; false when it could not be kept.
  bool addChange(VELMOR::VST3::ParamID id, VELMOR::VST3::int32 sampleOffset, VELMOR::VST3::ParamValue value);
  void clear();

 private:
  std::size_t slotFor(VELMOR::VST3::ParamID id) const;

  std::vector<Vst3ParamValueQueue> queues_;
  // Open addressing over the ids in use: the queue index, or -1 for a free slot.
  std::vector<VELMOR::VST3::int32> slots_;
  std::vector<std::size_t> slotOfQueue_;
  VELMOR::VST3::int32 used_ = 0;
};

}  // namespace AUDIO_PROCESSING
