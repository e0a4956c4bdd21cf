#pragma once

// The run loop a Linux host lends its plug-ins (there is no system-wide one):
// a plug-in registers file descriptors to watch and timers, and the host calls
// them back on its UI thread.

#include "Vst3Base.h"

namespace VELMOR::VST3 {

using FileDescriptor = int;
using TimerInterval = std::uint64_t;  // milliseconds

class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(FileDescriptor fd) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

 protected:
  ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

 protected:
  ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
 public:
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

  static constexpr InterfaceId iid = InterfaceId::fromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

 protected:
  ~IRunLoop() = default;
};

}  // namespace VELMOR::VST3
