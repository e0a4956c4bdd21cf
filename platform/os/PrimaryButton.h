#pragma once

namespace VELMOR::OS {

// Whether the primary (left) mouse button is held down right now, wherever the
// pointer is; false without an X display.
bool primaryButtonPressed();

// Where the top-left of an X window is on the screen right now, as the server has it (in
// physical pixels); false without an X display or for an unknown window. A window manager
// that moves a window by its title bar may tell the window only once the move ends.
bool windowScreenOrigin(unsigned long window, int& x, int& y);

}  // namespace VELMOR::OS
