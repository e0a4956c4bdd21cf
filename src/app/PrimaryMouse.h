#pragma once

namespace VELMOR::APP {

// Whether the primary (left) mouse button is held down right now, wherever the
// pointer is; false without an X display.
bool primaryMousePressed();

}  // namespace VELMOR::APP
