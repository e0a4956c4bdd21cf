#pragma once

// The edit controller of a plug-in (its parameters and editor), the handler
// through which it reports edits to the host, and the host-editing brackets.

#include "Vst3Component.h"
#include "Vst3Params.h"

namespace VELMOR::VST3 {

class IBStream;
class IPlugView;

using UnitID = int32;

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;  // 0: continuous
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ParameterInfo) == 792);

enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
};

class IComponentHandler : public FUnknown {
 public:
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

 protected:
  ~IComponentHandler() = default;
};

// The second handler interface (dirty state, group edits). Velmor's handler
// does not offer it; the id is here to answer for it.
inline constexpr InterfaceId kIComponentHandler2Iid =
    InterfaceId::fromWords(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

class IEditController : public IPluginBase {
 public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

 protected:
  ~IEditController() = default;
};

// Lets the host bracket the parameter changes it makes itself.
class IEditControllerHostEditing : public FUnknown {
 public:
  virtual tresult beginEditFromHost(ParamID paramId) = 0;
  virtual tresult endEditFromHost(ParamID paramId) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);

 protected:
  ~IEditControllerHostEditing() = default;
};

}  // namespace VELMOR::VST3
