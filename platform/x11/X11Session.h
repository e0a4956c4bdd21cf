#pragma once

// One Xlib connection of the plug-in UI thread and the few window operations
// its editor windows need. No Xlib type leaves this file pair, so its macros
// stay out of the engine's code.

#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

namespace VELMOR::X11 {

using WindowId = unsigned long;

struct WindowEvent {
  // ChildAppeared: `child` was created in, or moved into, `window`.
  enum class Kind { CloseRequested, Destroyed, Resized, ChildAppeared };
  Kind kind;
  WindowId window;
  int width = 0;
  int height = 0;
  WindowId child = 0;
};

// What a top-level window is created with.
struct TopLevelSpec {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string title;      // UTF-8
  std::string className;  // WM_CLASS, name and class alike
};

// What Xlib calls when a connection breaks (the server gone), with the data given.
using LostHandler = void (*)(_XDisplay* display, void* data);

// Xlib ends the process when any connection breaks. After this call a broken
// `display` only calls `onLost` (once) and every later call on it returns at
// once without effect; its owner must make none but XCloseDisplay.
void surviveLoss(_XDisplay* display, LostHandler onLost, void* data);

// The name of the display a connection talks to (":1"), empty for none.
std::string displayName(_XDisplay* display);

// Once the connection is lost (lost()) every operation is a no-op that fails:
// the session is only waiting to be dropped.
class X11Session {
 public:
  // Null when no display can be opened (DISPLAY unset or the server gone).
  static std::unique_ptr<X11Session> open();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // The connection broke (the server went away).
  bool lost() const { return lost_; }
  const std::string& name() const { return name_; }
  // -1 once lost.
  int fd() const;
  void screenSize(int& width, int& height) const;
  // The server's Xft.dpi resource as a scale of 96 dpi; 1.0 without one.
  double dpiScale() const;

  // 0 on failure.
  WindowId createTopLevel(const TopLevelSpec& spec);
  // A child that reports the windows created in it or moved into it (ChildAppeared).
  WindowId createChild(WindowId parent, int width, int height);
  std::vector<WindowId> children(WindowId window);
  // Takes `client` in as an embedded window of `embedder`, as the embedding
  // protocol has it: tells it so (XEMBED_EMBEDDED_NOTIFY), maps it, and tells it
  // it is in an active window with the focus.
  void embed(WindowId embedder, WindowId client);
  // `netWmIcon` as _NET_WM_ICON wants it: width, height, then ARGB pixels, per image.
  void setIcon(WindowId window, const std::vector<unsigned long>& netWmIcon);
  bool size(WindowId window, int& width, int& height);
  void resize(WindowId window, int width, int height);
  void map(WindowId window);
  // To the front: mapped raised, asked to be the active window, given the focus.
  void raiseAndFocus(WindowId window, WindowId focus);
  void destroy(WindowId window);
  // The events that arrived for the session's windows, read without blocking.
  std::vector<WindowEvent> pendingEvents();
  void flush();
  // Flushes and waits until the server has handled every request sent so far.
  void sync();

 private:
  explicit X11Session(_XDisplay* display);
  static void markLost(_XDisplay* display, void* session);
  void internAtoms();
  _XDisplay* display_;
  std::string name_;
  bool lost_ = false;  // set by Xlib's call on the thread that uses the session
  unsigned long wmProtocols_ = 0;
  unsigned long wmDeleteWindow_ = 0;
  unsigned long netWmName_ = 0;
  unsigned long netWmIcon_ = 0;
  unsigned long netActiveWindow_ = 0;
  unsigned long utf8String_ = 0;
  unsigned long xembed_ = 0;
  unsigned long xembedInfo_ = 0;
};

// The scale an X resource string's "Xft.dpi" gives (dpi / 96); 1.0 when the
// string is null, has no such line or its value is not a positive number.
double scaleFromResources(const char* resources);

}  // namespace VELMOR::X11
