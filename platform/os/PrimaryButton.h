#pragma once

namespace VELMOR::OS {

// Whether the primary (left) mouse button is held down right now, wherever the
// pointer is; false without an X display.
bool primaryButtonPressed();

}  // namespace VELMOR::OS
