#pragma once

// Parameter ids and values, and the per-block parameter changes handed to
// and taken from a processor: one queue of (sample offset, value) points per
// parameter.

#include "Vst3Base.h"

namespace VELMOR::VST3 {

using ParamID = uint32;
using ParamValue = double;  // normalized, 0..1

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

 protected:
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

 protected:
  ~IParameterChanges() = default;
};

}  // namespace VELMOR::VST3
