#pragma once

namespace VELMOR::APP {

// The first thing the entry does, while it is still the only thread: fixes the
// log folder and the shared-memory root (the values children are given later),
// turns the web engine's sandbox off when running as root, refuses a start
// without a display, and routes Qt's fatal messages to a clean exit 101. Nothing
// after this may change the environment: the web engine's threads read it.
void prepare_start_environment();

}  // namespace VELMOR::APP
