#include "os/PrimaryButton.h"

#include <X11/Xlib.h>

#include <mutex>

namespace VELMOR::OS {

namespace {
// A connection of its own, opened on first use and kept: the page polls it while a
// window is dragged, and the button state and window places are the server's, not
// Qt's (which sees no presses outside its windows and no moves before they end).
std::mutex lock;
Display* connection() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool windowScreenOrigin(unsigned long window, int& x, int& y) {
  std::lock_guard guard(lock);
  Display* display = connection();
  if (display == nullptr || window == 0) return false;
  auto previous = XSetErrorHandler(ignoreErrors);
  Window child = 0;
  const bool ok = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  return ok;
}

bool primaryButtonPressed() {
  std::lock_guard guard(lock);
  Display* display = connection();
  if (display == nullptr) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
  return (mask & Button1Mask) != 0;
}

}  // namespace VELMOR::OS
