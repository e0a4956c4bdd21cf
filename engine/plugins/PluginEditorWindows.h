#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "x11/X11Session.h"

namespace AUDIO_PROCESSING {

class HeldProcessor;
class UiEventSources;
class UiErrorText;
class Vst3Processor;

// The editor windows of the plug-in UI thread: one top-level window per
// processor, holding a child window (the editor host) the plug-in's view is
// attached to. Used only on the UI thread.
class PluginEditorWindows {
 public:
  struct OpenRequest {
    int x = -1;  // negative: centred
    int y = -1;
    std::string title;
    int panelWidth = 0;  // 0 or less: the view's own size
    int panelHeight = 0;
  };

  PluginEditorWindows(UiEventSources& sources, UiErrorText& lastError);
  ~PluginEditorWindows();

  // Opens the display; without one the windows cannot open but the thread runs.
  // An open tries again while there is none, so editors come back with the display.
  void connect();
  void disconnect();
  // The display connection's fd, -1 without one.
  int fd() const;
  // One round trip: the server has done every request sent so far.
  void sync();
  // When the connection has broken (the X server went away): closes every
  // editor, drops the display and logs it; the engine plays on without one.
  // True when it did.
  bool dropDisplayIfLost();

  bool open(Vst3Processor& processor, const OpenRequest& request, int& outWidth, int& outHeight);
  bool focus(Vst3Processor& processor);
  void closeAll();
  void closeFor(Vst3Processor& processor);
  // Handles what the display reported: close requests, destructions, new sizes.
  void handleEvents();

  bool resizeHost(std::uintptr_t host, int width, int height);
  bool resizeFrame(std::uintptr_t host, int width, int height);

  std::size_t count() const { return windows_.size(); }

 private:
  struct EditorWindow {
    VELMOR::X11::WindowId hostWindow = 0;
    VELMOR::X11::WindowId editorHost = 0;
    Vst3Processor* processor = nullptr;
    // Keeps a shared processor alive while its window exists, whoever else lets go.
    std::shared_ptr<HeldProcessor> owner;
    int width = 0;  // the top-level's last size we know of
    int height = 0;
    // The plug-in's own windows in the editor host that were taken in (embedded).
    std::vector<VELMOR::X11::WindowId> embedded;
  };
  EditorWindow* find(Vst3Processor& processor);
  EditorWindow* findByWindow(VELMOR::X11::WindowId window);
  void applyPanelSize(EditorWindow& window, int panelWidth, int panelHeight);
  void setWindowSize(EditorWindow& window, int width, int height);
  void toFront(const EditorWindow& window);
  void setIcons(VELMOR::X11::WindowId window);
  // Closes the view, drops the entry and the timer, then destroys the window.
  void destroy(VELMOR::X11::WindowId hostWindow);
  void onResized(VELMOR::X11::WindowId window, int width, int height);
  // Embeds `child` of the window's editor host, once; 0: every child there now.
  void embed(EditorWindow& window, VELMOR::X11::WindowId child = 0);

  // Opens the display when there is none; false (with the reason noted) when none can be opened.
  bool ensureDisplay();
  // The reason of an open that found the display lost.
  std::string lostText(bool noneOpens) const;

  UiEventSources& sources_;
  UiErrorText& lastError_;
  std::unique_ptr<VELMOR::X11::X11Session> x11_;
  // The display whose connection broke, until one is open again.
  std::string lostDisplay_;
  std::vector<EditorWindow> windows_;
};

}  // namespace AUDIO_PROCESSING
