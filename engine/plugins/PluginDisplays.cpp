// The X connections plug-ins open themselves (DPF's editors open theirs with
// XOpenDisplay; VSTGUI's use XCB, which never ends the process): Xlib ends the
// whole engine when one of them breaks, as when the X server goes away. The
// engine therefore provides XOpenDisplay itself (exported from the executable,
// so a plug-in's call lands here before libX11's): it opens the connection with
// libX11's own and has a broken one logged instead. The plug-in's later calls on
// it then return at once, and its editor is closed when the engine finds its
// own connection gone.
#include <dlfcn.h>

#include <string>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "x11/X11Session.h"

// Xlib last: its macros would otherwise rename parts of the headers above.
#include <X11/Xlib.h>

namespace {

void pluginDisplayLost(Display* display, void*) {
  IPC::writeLogLine(IPC::LogChannel::engine, "warn", "plugin_ui.plugin_display.lost", "plugin.ui",
                    "{\"display\":\"" + IPC::escapeJson(VELMOR::X11::displayName(display)) + "\"}");
}

}  // namespace

extern "C" Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const Open libX11Open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "XOpenDisplay"));
  if (libX11Open == nullptr) return nullptr;
  Display* display = libX11Open(name);
  VELMOR::X11::surviveLoss(display, pluginDisplayLost, nullptr);
  return display;
}
