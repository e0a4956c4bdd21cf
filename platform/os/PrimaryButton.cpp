#include "os/PrimaryButton.h"

#include <X11/Xlib.h>

#include <mutex>

namespace VELMOR::OS {

bool primaryButtonPressed() {
  // A connection of its own, opened on first use and kept: the page polls this
  // while a window is dragged, and the button state is the server's, not Qt's
  // (which sees no presses outside its windows).
  static std::mutex lock;
  static Display* display = XOpenDisplay(nullptr);
  std::lock_guard guard(lock);
  if (display == nullptr) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
  return (mask & Button1Mask) != 0;
}

}  // namespace VELMOR::OS
