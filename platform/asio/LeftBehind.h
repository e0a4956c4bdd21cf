#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace VELMOR::ASIO {

// An object handed over to a thread that is stuck in it (an audio thread inside
// a block, a helper inside a device's open) and therefore never freed: not a
// leak to report.
template <typename T>
T* leaveBehind(T* object) {
#if defined(__SANITIZE_ADDRESS__)
  if (object != nullptr) __lsan_ignore_object(object);
#endif
  return object;
}

}  // namespace VELMOR::ASIO
