#include "X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace VELMOR::X11 {

namespace {

// Xlib's default handler ends the process; a failed request of an editor
// window (a focus the window manager has not allowed yet, a window a plug-in
// already destroyed) must only fail that request.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib calls the process-wide I/O error handler first and then the
// connection's exit handler; its own handler ends the process itself, so this
// one returns and leaves the rest to the connection's.
int returnFromIoError(Display*) { return 0; }

constexpr double kBaseDpi = 96.0;

// The embedding protocol's messages, and its first version.
constexpr long kXembedEmbeddedNotify = 0;
constexpr long kXembedWindowActivate = 1;
constexpr long kXembedFocusIn = 4;
constexpr long kXembedFocusCurrent = 0;
constexpr long kXembedVersion = 0;

}  // namespace

double scaleFromResources(const char* resources) {
  if (resources == nullptr) return 1.0;
  std::string_view text(resources);
  constexpr std::string_view key = "Xft.dpi:";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, key.size()) == key) {
      const std::string value(line.substr(key.size()));
      char* rest = nullptr;
      const double dpi = std::strtod(value.c_str(), &rest);
      if (rest != value.c_str() && dpi > 0) return dpi / kBaseDpi;
      return 1.0;
    }
    start = end + 1;
  }
  return 1.0;
}

void surviveLoss(Display* display, LostHandler onLost, void* data) {
  if (display == nullptr) return;
  XSetIOErrorHandler(returnFromIoError);
  XSetIOErrorExitHandler(display, onLost, data);
}

std::string displayName(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  return name != nullptr ? name : "";
}

std::unique_ptr<X11Session> X11Session::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  XSetErrorHandler(ignoreXError);
  std::unique_ptr<X11Session> session(new X11Session(display));
  surviveLoss(display, &X11Session::markLost, session.get());
  session->internAtoms();
  // Gone while it was being set up: as good as no display.
  if (session->lost()) return nullptr;
  return session;
}

void X11Session::markLost(Display*, void* session) { static_cast<X11Session*>(session)->lost_ = true; }

X11Session::X11Session(Display* display) : display_(display), name_(displayName(display)) {}

void X11Session::internAtoms() {
  wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
  netWmIcon_ = XInternAtom(display_, "_NET_WM_ICON", False);
  netActiveWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
  xembed_ = XInternAtom(display_, "_XEMBED", False);
  xembedInfo_ = XInternAtom(display_, "_XEMBED_INFO", False);
}

X11Session::~X11Session() { XCloseDisplay(display_); }

int X11Session::fd() const { return lost_ ? -1 : ConnectionNumber(display_); }

void X11Session::screenSize(int& width, int& height) const {
  if (lost_) return;
  const int screen = DefaultScreen(display_);
  width = DisplayWidth(display_, screen);
  height = DisplayHeight(display_, screen);
}

double X11Session::dpiScale() const { return lost_ ? 1.0 : scaleFromResources(XResourceManagerString(display_)); }

WindowId X11Session::createTopLevel(const TopLevelSpec& spec) {
  if (lost_) return 0;
  const int screen = DefaultScreen(display_);
  const Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), spec.x, spec.y,
                                            static_cast<unsigned>(spec.width), static_cast<unsigned>(spec.height), 0,
                                            BlackPixel(display_, screen), WhitePixel(display_, screen));
  if (window == 0) return 0;
  XSelectInput(display_, window, StructureNotifyMask);

  std::string name = spec.className;
  std::string klass = spec.className;
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(display_, window, &hint);
  XStoreName(display_, window, spec.title.c_str());
  XChangeProperty(display_, window, netWmName_, utf8String_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(spec.title.data()), static_cast<int>(spec.title.size()));
  Atom protocols[] = {wmDeleteWindow_};
  XSetWMProtocols(display_, window, protocols, 1);
  // The position is the engine's choice (centred or the caller's), not the window manager's.
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = USPosition | PPosition;
    hints->x = spec.x;
    hints->y = spec.y;
    XSetWMNormalHints(display_, window, hints);
    XFree(hints);
  }
  return window;
}

WindowId X11Session::createChild(WindowId parent, int width, int height) {
  if (lost_) return 0;
  const int screen = DefaultScreen(display_);
  const Window child =
      XCreateSimpleWindow(display_, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          BlackPixel(display_, screen), BlackPixel(display_, screen));
  if (child == 0) return 0;
  // The plug-in's view creates its own window in here, or reparents one into it.
  XSelectInput(display_, child, SubstructureNotifyMask);
  XMapWindow(display_, child);
  return child;
}

std::vector<WindowId> X11Session::children(WindowId window) {
  std::vector<WindowId> out;
  if (lost_) return out;
  Window root = 0, parent = 0;
  Window* list = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, window, &root, &parent, &list, &count) != 0 && list != nullptr) {
    out.assign(list, list + count);
  }
  if (list != nullptr) XFree(list);
  return out;
}

void X11Session::embed(WindowId embedder, WindowId client) {
  if (lost_) return;
  // The version the client states in _XEMBED_INFO is the one it is answered in
  // (as the SDK's editor host does); a client without one gets the first.
  long version = kXembedVersion;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, client, xembedInfo_, 0, 2, False, AnyPropertyType, &type, &format, &items, &left,
                         &data) == Success &&
      data != nullptr) {
    if (format == 32 && items >= 1) version = reinterpret_cast<const long*>(data)[0];
    XFree(data);
  }
  auto send = [&](long message, long detail) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = xembed_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = static_cast<long>(embedder);
    event.xclient.data.l[4] = version;
    XSendEvent(display_, client, False, NoEventMask, &event);
  };
  send(kXembedEmbeddedNotify, 0);
  // Toolkits that wait for the embedder to map them (VSTGUI's) stay unmapped,
  // and so black, otherwise; mapping one that mapped itself changes nothing.
  XMapWindow(display_, client);
  send(kXembedWindowActivate, 0);
  send(kXembedFocusIn, kXembedFocusCurrent);
  XFlush(display_);
}

void X11Session::setIcon(WindowId window, const std::vector<unsigned long>& netWmIcon) {
  if (lost_ || netWmIcon.empty()) return;
  XChangeProperty(display_, window, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(netWmIcon.data()), static_cast<int>(netWmIcon.size()));
}

bool X11Session::size(WindowId window, int& width, int& height) {
  if (lost_) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(display_, window, &root, &x, &y, &w, &h, &border, &depth) == 0) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

void X11Session::resize(WindowId window, int width, int height) {
  if (lost_) return;
  XResizeWindow(display_, window, static_cast<unsigned>(width > 0 ? width : 1),
                static_cast<unsigned>(height > 0 ? height : 1));
}

void X11Session::map(WindowId window) {
  if (!lost_) XMapWindow(display_, window);
}

void X11Session::raiseAndFocus(WindowId window, WindowId focus) {
  if (lost_) return;
  XMapRaised(display_, window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = netActiveWindow_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // a request from an application
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // A window not yet viewable refuses the focus; the error handler lets that pass.
  XSetInputFocus(display_, focus != 0 ? focus : window, RevertToParent, CurrentTime);
  XFlush(display_);
}

void X11Session::destroy(WindowId window) {
  if (lost_) return;
  XDestroyWindow(display_, window);
  XFlush(display_);
}

std::vector<WindowEvent> X11Session::pendingEvents() {
  std::vector<WindowEvent> out;
  // XPending reads what the server sent: a broken connection shows there.
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case ClientMessage:
        if (event.xclient.message_type == wmProtocols_ &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == wmDeleteWindow_) {
          out.push_back(WindowEvent{WindowEvent::Kind::CloseRequested, event.xclient.window});
        }
        break;
      case DestroyNotify: out.push_back(WindowEvent{WindowEvent::Kind::Destroyed, event.xdestroywindow.window}); break;
      case CreateNotify:
        out.push_back(WindowEvent{WindowEvent::Kind::ChildAppeared, event.xcreatewindow.parent, 0, 0,
                                  event.xcreatewindow.window});
        break;
      case ReparentNotify:
        // Reported to the old parent as well: only a move into a window counts.
        if (event.xreparent.event == event.xreparent.parent) {
          out.push_back(
              WindowEvent{WindowEvent::Kind::ChildAppeared, event.xreparent.parent, 0, 0, event.xreparent.window});
        }
        break;
      case ConfigureNotify:
        out.push_back(WindowEvent{WindowEvent::Kind::Resized, event.xconfigure.window, event.xconfigure.width,
                                  event.xconfigure.height});
        break;
      default: break;
    }
  }
  return out;
}

void X11Session::flush() {
  if (!lost_) XFlush(display_);
}

void X11Session::sync() {
  if (!lost_) XSync(display_, False);
}

}  // namespace VELMOR::X11
