#include "EditorLook.h"

#include <chrono>
#include <set>
#include <thread>
#include <vector>

// Xlib last: its macros would otherwise rename parts of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace VELMOR::TEST {

namespace {

std::vector<Window> childrenOf(Display* display, Window window) {
  std::vector<Window> out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
    out.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return out;
}

std::string titleOf(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string out;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &left, &data) ==
          Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return out;
}

bool isEditorWindow(Display* display, Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool ours = hint.res_class != nullptr && std::string(hint.res_class) == "VelmorVstHostWindow";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return ours;
}

EditorLook look(Display* display, Window top) {
  EditorLook out;
  const std::vector<Window> hosts = childrenOf(display, top);
  if (hosts.size() != 1) return out;
  out.found = true;
  for (Window plug : childrenOf(display, hosts[0])) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, plug, &attributes) != 0 && attributes.map_state == IsViewable) {
      out.pluginWindowViewable = true;
    }
  }
  XWindowAttributes host{};
  if (XGetWindowAttributes(display, hosts[0], &host) == 0 || host.map_state != IsViewable) return out;
  // What the server shows in the editor host, the plug-in's window included.
  XImage* image = XGetImage(display, hosts[0], 0, 0, static_cast<unsigned>(host.width),
                            static_cast<unsigned>(host.height), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  std::set<unsigned long> colours;
  for (int y = 0; y < host.height; y += 2) {
    for (int x = 0; x < host.width; x += 2) colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
  }
  XDestroyImage(image);
  out.colours = colours.size();
  out.allBlack = colours.size() == 1 && *colours.begin() == 0;
  return out;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::string EditorLook::describe() const {
  return std::string("{\"found\":") + (found ? "true" : "false") +
         ",\"pluginWindowViewable\":" + (pluginWindowViewable ? "true" : "false") +
         ",\"colours\":" + std::to_string(colours) + ",\"allBlack\":" + (allBlack ? "true" : "false") + "}";
}

EditorLook lookAtEditor(const std::string& title) {
  EditorLook out;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return out;
  // A window the engine destroys while it is looked at only ends this look.
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  for (Window top : childrenOf(display, DefaultRootWindow(display))) {
    if (!isEditorWindow(display, top)) continue;
    if (!title.empty() && titleOf(display, top) != title) continue;
    out = look(display, top);
    break;
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return out;
}

EditorLook waitUntilEditorDrawn(const std::string& title) {
  EditorLook last;
  for (int i = 0; i < 600; ++i) {
    last = lookAtEditor(title);
    if (last.drawn()) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

}  // namespace VELMOR::TEST
