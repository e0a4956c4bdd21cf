#pragma once

// What a host offers a plug-in through the context it hands to initialize():
// its name and object creation, and the question which plug-in interfaces the
// host makes use of.

#include "Vst3Base.h"

namespace VELMOR::VST3 {

class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(String128 name) = 0;
  // Creates a host object (a message or an attribute list) for the plug-in.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

 protected:
  ~IHostApplication() = default;
};

class IPlugInterfaceSupport : public FUnknown {
 public:
  // kResultTrue when the host uses the plug-in interface `iid`, else kResultFalse.
  virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);

 protected:
  ~IPlugInterfaceSupport() = default;
};

// The two interfaces of the audio-to-controller data exchange. Velmor does not
// take part in it; it only needs their ids to ask and to answer about them.
inline constexpr InterfaceId kIDataExchangeHandlerIid =
    InterfaceId::fromWords(0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B);
inline constexpr InterfaceId kIDataExchangeReceiverIid =
    InterfaceId::fromWords(0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6);

}  // namespace VELMOR::VST3
