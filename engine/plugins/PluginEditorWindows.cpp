#include "plugins/PluginEditorWindows.h"

#include <algorithm>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "plugins/EditorIcon.h"
#include "plugins/HeldProcessor.h"
#include "plugins/PluginUiLimits.h"
#include "plugins/UiErrorText.h"
#include "plugins/UiEventSources.h"
#include "plugins/Vst3Processor.h"

namespace AUDIO_PROCESSING {

using VELMOR::X11::WindowEvent;
using VELMOR::X11::WindowId;

PluginEditorWindows::PluginEditorWindows(UiEventSources& sources, UiErrorText& lastError)
    : sources_(sources), lastError_(lastError) {}

PluginEditorWindows::~PluginEditorWindows() = default;

void PluginEditorWindows::connect() {
  x11_ = VELMOR::X11::X11Session::open();
  // The icons are loaded once at start as well, so a missing one shows in the log early.
  for (int size : kEditorIconSizes) loadEditorIcon(size);
}

void PluginEditorWindows::disconnect() {
  closeAll();
  x11_.reset();
}

int PluginEditorWindows::fd() const { return x11_ ? x11_->fd() : -1; }

void PluginEditorWindows::sync() {
  if (!x11_) return;
  x11_->sync();
  dropDisplayIfLost();
}

bool PluginEditorWindows::dropDisplayIfLost() {
  if (!x11_ || !x11_->lost()) return false;
  // Nothing may reach the broken connection any more: the windows go without it
  // (their views are closed, the plug-ins' own connections are theirs).
  std::unique_ptr<VELMOR::X11::X11Session> broken = std::move(x11_);
  lostDisplay_ = broken->name();
  const std::size_t editors = windows_.size();
  closeAll();
  broken.reset();
  IPC::writeLogLine(
      IPC::LogChannel::engine, "warn", "plugin_ui.display.lost", "plugin.ui",
      "{\"display\":\"" + IPC::escapeJson(lostDisplay_) + "\",\"editorsClosed\":" + std::to_string(editors) + "}");
  return true;
}

std::string PluginEditorWindows::lostText(bool noneOpens) const {
  return "Cannot open X display: the connection to " + lostDisplay_ + " was lost" +
         (noneOpens ? " and no display can be opened" : "");
}

bool PluginEditorWindows::ensureDisplay() {
  dropDisplayIfLost();
  if (x11_) return true;
  x11_ = VELMOR::X11::X11Session::open();
  if (!x11_) {
    lastError_.set(lostDisplay_.empty() ? "Cannot open X display" : lostText(true));
    return false;
  }
  if (!lostDisplay_.empty()) {
    IPC::writeLogLine(
        IPC::LogChannel::engine, "info", "plugin_ui.display.back", "plugin.ui",
        "{\"display\":\"" + IPC::escapeJson(x11_->name()) + "\",\"lost\":\"" + IPC::escapeJson(lostDisplay_) + "\"}");
    lostDisplay_.clear();
  }
  return true;
}

PluginEditorWindows::EditorWindow* PluginEditorWindows::find(Vst3Processor& processor) {
  for (auto& w : windows_) {
    if (w.processor == &processor && w.hostWindow != 0) return &w;
  }
  return nullptr;
}

PluginEditorWindows::EditorWindow* PluginEditorWindows::findByWindow(WindowId window) {
  for (auto& w : windows_) {
    if (w.hostWindow == window) return &w;
  }
  return nullptr;
}

void PluginEditorWindows::setIcons(WindowId window) {
  // _NET_WM_ICON holds every size at once, large first.
  std::vector<unsigned long> icon;
  for (int size : kEditorIconSizes) {
    const auto image = loadEditorIcon(size);
    icon.insert(icon.end(), image.begin(), image.end());
  }
  x11_->setIcon(window, icon);
}

bool PluginEditorWindows::open(Vst3Processor& processor, const OpenRequest& request, int& outWidth, int& outHeight) {
  // A connection that broke since its last use closes the windows first.
  dropDisplayIfLost();
  if (EditorWindow* existing = find(processor)) {
    applyPanelSize(*existing, request.panelWidth, request.panelHeight);
    x11_->size(existing->editorHost != 0 ? existing->editorHost : existing->hostWindow, outWidth, outHeight);
    toFront(*existing);
    x11_->sync();
    if (!dropDisplayIfLost()) return true;
    lastError_.set(lostText(false));
    return false;
  }
  if (!ensureDisplay()) return false;
  // The display going away half-way fails the open with that reason, whichever step noticed.
  auto fail = [&](const std::string& reason) {
    lastError_.set(dropDisplayIfLost() ? lostText(false) : reason);
    return false;
  };
  int screenWidth = 0, screenHeight = 0;
  x11_->screenSize(screenWidth, screenHeight);
  VELMOR::X11::TopLevelSpec spec;
  spec.x = request.x >= 0 ? request.x : (screenWidth - kEditorDefaultWidth) / 2;
  spec.y = request.y >= 0 ? request.y : (screenHeight - kEditorDefaultHeight) / 2;
  spec.width = kEditorDefaultWidth;
  spec.height = kEditorDefaultHeight;
  spec.title = request.title.empty() ? kEditorDefaultTitle : request.title;
  spec.className = kEditorWindowClass;

  const WindowId hostWindow = x11_->createTopLevel(spec);
  if (hostWindow == 0) return fail("XCreateWindow failed");
  lastError_.set("UI step: host window created");
  setIcons(hostWindow);
  int clientWidth = 0, clientHeight = 0;
  if (!x11_->size(hostWindow, clientWidth, clientHeight)) {
    x11_->destroy(hostWindow);
    return fail("XGetGeometry failed");
  }
  const WindowId editorHost = x11_->createChild(hostWindow, clientWidth, clientHeight);
  if (editorHost == 0) {
    x11_->destroy(hostWindow);
    return fail("Create editor host window failed");
  }
  lastError_.set("UI step: editor host child window created");
  lastError_.set("UI step: calling processor.openEditor on UI thread for class '" +
                 processor.diagnostics().info.plugin + "'");
  // The view's own connection must find the windows it is attached to.
  x11_->flush();
  if (!processor.openEditor(reinterpret_cast<void*>(editorHost))) {
    x11_->destroy(hostWindow);
    const std::string reason = processor.diagnostics().info.lastError;
    return fail(reason.empty() ? "VST3 editor attach failed" : "VST3 editor attach failed: " + reason);
  }
  windows_.push_back(EditorWindow{
      hostWindow, editorHost, &processor, std::make_shared<HeldProcessor>(processor), clientWidth, clientHeight, {}});
  // The view's window exists once attached() has returned; one made later is
  // embedded when the server reports it.
  x11_->sync();
  embed(windows_.back());
  // What the view's toolkit read from its connection during attached() (its
  // first expose among it) is handled now, not when its socket next has data.
  sources_.callAllFds();
  sources_.addTimer(this, reinterpret_cast<const void*>(hostWindow), kEditorTimerInterval, [this, hostWindow] {
    if (EditorWindow* w = findByWindow(hostWindow); w != nullptr && w->processor != nullptr) {
      w->processor->flushControllerUpdatesOnUiThread();
    }
  });
  processor.setEditorContentScale(x11_->dpiScale());
  if (EditorWindow* w = findByWindow(hostWindow)) applyPanelSize(*w, request.panelWidth, request.panelHeight);
  x11_->map(hostWindow);
  x11_->size(editorHost, outWidth, outHeight);
  if (EditorWindow* w = findByWindow(hostWindow)) toFront(*w);
  x11_->sync();
  if (x11_->lost()) return fail("");
  lastError_.set("");
  return true;
}

void PluginEditorWindows::setWindowSize(EditorWindow& window, int width, int height) {
  // An X11 window's size is its client size: no frame to add.
  x11_->resize(window.editorHost, width, height);
  x11_->resize(window.hostWindow, width, height);
  window.width = width;
  window.height = height;
}

void PluginEditorWindows::applyPanelSize(EditorWindow& window, int panelWidth, int panelHeight) {
  if (window.hostWindow == 0 || window.editorHost == 0 || window.processor == nullptr) return;
  // Without a panel size the view's own size (set at its attach) is asked for,
  // not a single pixel.
  int w = panelWidth, h = panelHeight;
  int current = 0, currentHeight = 0;
  if ((w <= 0 || h <= 0) && x11_->size(window.editorHost, current, currentHeight)) {
    if (w <= 0) w = current;
    if (h <= 0) h = currentHeight;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  std::int32_t cw = w, ch = h;
  window.processor->resizeEditor(w, h, cw, ch);
  if (panelWidth > 0 && panelWidth < cw) cw = panelWidth;
  if (panelHeight > 0 && panelHeight < ch) ch = panelHeight;
  setWindowSize(window, std::max<std::int32_t>(cw, 1), std::max<std::int32_t>(ch, 1));
}

void PluginEditorWindows::toFront(const EditorWindow& window) {
  x11_->raiseAndFocus(window.hostWindow, window.editorHost);
}

bool PluginEditorWindows::focus(Vst3Processor& processor) {
  EditorWindow* window = find(processor);
  if (window == nullptr) {
    lastError_.set("Plugin UI is not open");
    return false;
  }
  toFront(*window);
  x11_->sync();
  if (dropDisplayIfLost()) {
    lastError_.set("Plugin UI is not open");
    return false;
  }
  lastError_.set("");
  return true;
}

void PluginEditorWindows::destroy(WindowId hostWindow) {
  sources_.remove(this, reinterpret_cast<const void*>(hostWindow));
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.hostWindow == hostWindow; });
  if (it != windows_.end()) {
    Vst3Processor* processor = it->processor;
    // The entry may hold the last reference: the view is closed before it goes.
    const std::shared_ptr<HeldProcessor> owner = std::move(it->owner);
    windows_.erase(it);
    if (processor != nullptr) processor->closeEditor();
  }
  if (x11_) x11_->destroy(hostWindow);
}

void PluginEditorWindows::closeAll() {
  std::vector<WindowId> handles;
  for (const auto& w : windows_) handles.push_back(w.hostWindow);
  for (WindowId h : handles) destroy(h);
}

void PluginEditorWindows::closeFor(Vst3Processor& processor) {
  std::vector<WindowId> handles;
  for (const auto& w : windows_) {
    if (w.processor == &processor && w.hostWindow != 0) handles.push_back(w.hostWindow);
  }
  // A view without a window is closed all the same.
  if (handles.empty()) processor.closeEditor();
  for (WindowId h : handles) destroy(h);
}

void PluginEditorWindows::onResized(WindowId window, int width, int height) {
  EditorWindow* entry = findByWindow(window);
  if (entry == nullptr || entry->editorHost == 0 || (width == entry->width && height == entry->height)) return;
  entry->width = width;
  entry->height = height;
  x11_->resize(entry->editorHost, width, height);
  if (entry->processor == nullptr) return;
  std::int32_t w2 = width, h2 = height;
  entry->processor->resizeEditor(width, height, w2, h2);
  w2 = std::max<std::int32_t>(w2, 1);
  h2 = std::max<std::int32_t>(h2, 1);
  if (w2 != width || h2 != height) setWindowSize(*entry, w2, h2);
}

void PluginEditorWindows::embed(EditorWindow& window, WindowId child) {
  const std::vector<WindowId> children = child != 0 ? std::vector<WindowId>{child} : x11_->children(window.editorHost);
  for (WindowId c : children) {
    if (std::find(window.embedded.begin(), window.embedded.end(), c) != window.embedded.end()) continue;
    window.embedded.push_back(c);
    x11_->embed(window.editorHost, c);
  }
}

void PluginEditorWindows::handleEvents() {
  if (!x11_ || dropDisplayIfLost()) return;
  const std::vector<WindowEvent> events = x11_->pendingEvents();
  // A broken connection is found here when nothing else uses it (no editor open).
  if (dropDisplayIfLost()) return;
  // Of a window's sizes in one batch only the last is its size now; an older one
  // taken for a new size would bounce the editor host and the view through it.
  auto resizedAgainLater = [&](std::size_t at) {
    return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(at) + 1, events.end(), [&](const WindowEvent& e) {
      return e.kind == WindowEvent::Kind::Resized && e.window == events[at].window;
    });
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& event = events[i];
    switch (event.kind) {
      case WindowEvent::Kind::CloseRequested: destroy(event.window); break;
      case WindowEvent::Kind::Destroyed:
        // Destroyed behind the engine's back (our own destroy left no entry).
        if (findByWindow(event.window) != nullptr) destroy(event.window);
        for (auto& w : windows_) std::erase(w.embedded, event.window);
        break;
      case WindowEvent::Kind::ChildAppeared:
        for (auto& w : windows_) {
          if (w.editorHost == event.window) {
            embed(w, event.child);
            break;
          }
        }
        break;
      case WindowEvent::Kind::Resized:
        if (!resizedAgainLater(i)) onResized(event.window, event.width, event.height);
        break;
    }
  }
}

bool PluginEditorWindows::resizeHost(std::uintptr_t host, int width, int height) {
  if (!x11_ || host == 0 || width <= 0 || height <= 0) return false;
  x11_->resize(host, width, height);
  return true;
}

bool PluginEditorWindows::resizeFrame(std::uintptr_t host, int width, int height) {
  if (!x11_ || host == 0 || width <= 0 || height <= 0) return false;
  for (auto& w : windows_) {
    if (w.editorHost == host) {
      setWindowSize(w, width, height);
      return true;
    }
  }
  // A host that is not one of ours: only the host itself.
  x11_->resize(host, width, height);
  return true;
}

}  // namespace AUDIO_PROCESSING
