// A drag source speaking XDND to whatever window lies at a point of the screen, the
// way a file manager drags files onto another program: it owns XdndSelection,
// offers text/uri-list, sends enter, two positions and then a drop or a leave, and
// answers the target's requests for the data.
// Usage: velmor_xdnd_source <root x> <root y> drop|leave <uri>...
// Prints "status accepted=<0|1>" for the first two positions and for the one that
// is first accepted, and, for a drop, "finished accepted=<0|1>"; exits 0 when the
// exchange ran to its end.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* dpy = nullptr;
Window source = 0;
Atom aAware, aEnter, aPosition, aStatus, aLeave, aDrop, aFinished, aSelection, aCopy, aUriList, aTargets;
std::string uriList;

Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

// A server timestamp: the time of a property change on our own window.
Time serverTime() {
  XSelectInput(dpy, source, PropertyChangeMask);
  unsigned char none = 0;
  XChangeProperty(dpy, source, atom("VELMOR_TIME"), XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent ev;
  for (;;) {
    XWindowEvent(dpy, source, PropertyChangeMask, &ev);
    if (ev.type == PropertyNotify) return ev.xproperty.time;
  }
}

long awareVersion(Window w) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  long version = -1;
  if (XGetWindowProperty(dpy, w, aAware, 0, 1, False, AnyPropertyType, &type, &format, &count, &rest, &data) ==
          Success &&
      data && count == 1 && format == 32)
    version = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return version;
}

// The XDND-aware window under the point, looked for from the root down.
Window targetAt(int x, int y, long* version) {
  Window root = DefaultRootWindow(dpy);
  Window w = root;
  for (int depth = 0; depth < 16; ++depth) {
    if (w != root && (*version = awareVersion(w)) >= 0) return w;
    int dx, dy;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, root, w, x, y, &dx, &dy, &child) || child == 0) return 0;
    w = child;
  }
  return 0;
}

void send(Window target, Atom type, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = dpy;
  ev.xclient.window = target;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(source);
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(dpy, target, False, NoEventMask, &ev);
  XFlush(dpy);
}

void answerSelection(const XSelectionRequestEvent& req) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = req.display;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.time = req.time;
  reply.xselection.property = None;
  const Atom property = req.property != None ? req.property : req.target;
  if (req.target == aUriList) {
    XChangeProperty(dpy, req.requestor, property, aUriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
    reply.xselection.property = property;
  } else if (req.target == aTargets) {
    const Atom offered[] = {aTargets, aUriList};
    XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 2);
    reply.xselection.property = property;
  }
  XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
  XFlush(dpy);
}

// Serves data requests until a client message of `type` arrives; false on time-out.
bool waitFor(Atom type, XClientMessageEvent* out) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == SelectionRequest) answerSelection(ev.xselectionrequest);
      if (ev.type == ClientMessage && ev.xclient.message_type == type) {
        *out = ev.xclient;
        return true;
      }
    }
    struct timespec nap {
      0, 5 * 1000 * 1000
    };
    nanosleep(&nap, nullptr);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <root x> <root y> drop|leave <uri>...\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const bool drop = std::strcmp(argv[3], "drop") == 0;
  for (int i = 4; i < argc; ++i) uriList += std::string(argv[i]) + "\r\n";

  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  aAware = atom("XdndAware");
  aEnter = atom("XdndEnter");
  aPosition = atom("XdndPosition");
  aStatus = atom("XdndStatus");
  aLeave = atom("XdndLeave");
  aDrop = atom("XdndDrop");
  aFinished = atom("XdndFinished");
  aSelection = atom("XdndSelection");
  aCopy = atom("XdndActionCopy");
  aUriList = atom("text/uri-list");
  aTargets = atom("TARGETS");
  source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  const Time now = serverTime();
  XSetSelectionOwner(dpy, aSelection, source, now);

  long version = -1;
  const Window target = targetAt(x, y, &version);
  if (!target) {
    std::fprintf(stderr, "no XDND-aware window at %d,%d\n", x, y);
    return 1;
  }
  version = std::min(version, 5L);
  send(target, aEnter, version << 24, static_cast<long>(aUriList), 0, 0);
  // Two positions at least; then on, as a pointer that keeps moving, until the target
  // accepts (a web page answers through its renderer, a little later) or gives up.
  XClientMessageEvent status{};
  bool accepted = false;
  for (int step = 0; step < 2 || (!accepted && step < 200); ++step) {
    send(target, aPosition, 0, ((x + step % 8) << 16) | (y + step % 8), static_cast<long>(now),
         static_cast<long>(aCopy));
    if (!waitFor(aStatus, &status)) {
      std::fprintf(stderr, "no status for a position\n");
      return 1;
    }
    accepted = (status.data.l[1] & 1) != 0;
    if (step < 2 || accepted) std::printf("status accepted=%d\n", accepted ? 1 : 0);
    if (!accepted) {
      struct timespec nap {
        0, 20 * 1000 * 1000
      };
      nanosleep(&nap, nullptr);
    }
  }
  if (!drop) {
    send(target, aLeave, 0, 0, 0, 0);
    XSync(dpy, False);
    std::printf("left\n");
    return 0;
  }
  send(target, aDrop, 0, static_cast<long>(now), 0, 0);
  XClientMessageEvent finished{};
  if (!waitFor(aFinished, &finished)) {
    std::fprintf(stderr, "no finish after the drop\n");
    return 1;
  }
  std::printf("finished accepted=%ld\n", finished.data.l[1] & 1);
  std::fflush(stdout);
  XCloseDisplay(dpy);
  return 0;
}
