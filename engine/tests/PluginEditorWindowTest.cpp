// Editor windows on a real X server (the tests run under xvfb-run): the hosted
// instrument's X11 views in windows of the real plug-in UI thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <functional>
#include <memory>
#include <cstring>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "BundleJournal.h"
#include "HostLogCapture.h"
#include "plugins/PluginUiHost.h"
#include "plugins/Vst3Processor.h"
#include "TempDir.h"
#include "x11/X11Session.h"

// Xlib last: its macros would otherwise rename parts of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::BundleJournal;
using VELMOR::TEST::hostedBundlePath;

namespace {

constexpr unsigned long kViewColour = 0x2E8B57;

// The test's own connection to the server, to look at the engine's windows.
class Observer {
 public:
  // A busy server can turn a connection away for a moment: try again for a while.
  Observer() {
    for (int attempt = 0; attempt < 1200 && display_ == nullptr; ++attempt) {
      display_ = XOpenDisplay(nullptr);
      if (display_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Observer() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  std::vector<Window> editorWindows() const {
    std::vector<Window> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return out;
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display_, children[i], &hint) != 0) {
        if (std::string(hint.res_class) == "VelmorVstHostWindow") out.push_back(children[i]);
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
    return out;
  }
  std::string title(Window window) const {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    std::string out;
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &items, &left, &data) ==
            Success &&
        data != nullptr) {
      out.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return out;
  }
  // Widths and heights of _NET_WM_ICON's images.
  std::vector<std::pair<long, long>> iconSizes(Window window) const {
    std::vector<std::pair<long, long>> out;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display_, window, icon, 0, 1 << 16, False, XA_CARDINAL, &type, &format, &items, &left,
                           &data) != Success ||
        data == nullptr) {
      return out;
    }
    const auto* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + 1 < items;) {
      out.emplace_back(values[i], values[i + 1]);
      i += 2 + static_cast<unsigned long>(values[i] * values[i + 1]);
    }
    XFree(data);
    return out;
  }
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(Window window) const {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display_, window, &root, &x, &y, &w, &h, &border, &depth);
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
  }
  Window onlyChild(Window window) const {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, window, &root, &parent, &children, &count);
    const Window child = count == 1 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return child;
  }
  unsigned long pixel(Window window, int x, int y) const {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
  }
  // Sets (or with null removes) the server's resource string, as xrdb does.
  void setResources(const char* text) const {
    const Atom property = XInternAtom(display_, "RESOURCE_MANAGER", False);
    if (text == nullptr) {
      XDeleteProperty(display_, DefaultRootWindow(display_), property);
    } else {
      XChangeProperty(display_, DefaultRootWindow(display_), property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
    }
    XSync(display_, False);
  }
  Window createWindow(int width, int height) const {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }
  void destroyWindow(Window window) const {
    XDestroyWindow(display_, window);
    XSync(display_, False);
  }
  void requestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
};

// Waits (without a deadline of its own: ctest's time-out ends a hung test) until `done`.
void waitFor(PluginUiHost& host, const std::function<bool()>& done) {
  while (!done()) host.runOnUiThread([] {});
}

// What another connection did reaches this one's view of the server in its own time:
// true once `done` holds, false if it still does not after a minute.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A processor of one of the view bundles, loaded on the UI thread as the engine loads it.
struct LoadedView {
  LoadedView(PluginUiHost& host, const std::string& bundle) : host_(host), journal(bundle) {
    processor = std::make_shared<Vst3Processor>();
    loaded = host.runOnUiThreadBool(
        [&] { return processor->prepare(48000.0, 256, 2, 2) && processor->load(hostedBundlePath(bundle), {}); });
  }
  ~LoadedView() {
    if (!processor) return;  // handed on
    host_.closeEditorForProcessor(*processor);
    host_.runOnUiThread([&] { processor->unload(); });
  }
  PluginUiHost& host_;
  BundleJournal journal;
  std::shared_ptr<Vst3Processor> processor;
  bool loaded = false;
};

// The request the attached view of `view`'s bundle makes of its frame, made on the UI thread.
int requestViewSize(PluginUiHost& host, const LoadedView& view, int width, int height, int nestedWidth = 0,
                    int nestedHeight = 0) {
  using Request = int(int, int, int, int);
  Request* request = view.journal.function<Request>("velmor_test_view_request_size");
  if (request == nullptr) return -100;
  int result = -100;
  host.runOnUiThread([&] { result = request(width, height, nestedWidth, nestedHeight); });
  return result;
}

// Lets the UI thread handle what the server reported meanwhile (sizes, closes).
void settle(PluginUiHost& host) {
  for (int i = 0; i < 3; ++i) host.runOnUiThread([] {});
}

class PluginEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(observer.display(), nullptr) << "needs an X server (xvfb-run)";
    // Windows of the test before go with its connection, once the server has seen it close.
    ASSERT_TRUE(eventually([&] { return observer.editorWindows().empty(); }));
    ASSERT_TRUE(host.start());
  }
  void TearDown() override { host.stop(); }

  Observer observer;
  PluginUiHost host;
};

TEST_F(PluginEditorWindow, OpensTheInstrumentsViewAndClosesItOnTheWindowsCloseRequest) {
  LoadedView view(host, "SineViewAnySize");
  ASSERT_TRUE(view.loaded);
  int width = 0, height = 0;
  ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "Sine – éditeur", 800, 600, &width, &height))
      << host.lastError();
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(host.lastError(), "");

  const auto windows = observer.editorWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(observer.title(windows[0]), "Sine – éditeur");
  EXPECT_EQ(observer.iconSizes(windows[0]), (std::vector<std::pair<long, long>>{{32, 32}, {16, 16}}));
  const Window editorHost = observer.onlyChild(windows[0]);
  ASSERT_NE(editorHost, 0u);
  const auto hostGeometry = observer.geometry(editorHost);
  EXPECT_EQ(hostGeometry.width, 800);
  EXPECT_EQ(hostGeometry.height, 600);
  EXPECT_EQ(observer.geometry(windows[0]).width, 800);

  waitFor(host, [&] { return observer.pixel(editorHost, 400, 300) == kViewColour; });
  waitFor(host, [&] { return !view.journal.linesStarting("view.onTimer").empty(); });
  const auto lines = view.journal.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "view.isPlatformTypeSupported X11EmbedWindowID -> 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "view.setFrame runloop -> 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "view.registerTimer -> 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "view.registerEventHandler -> 0"), lines.end());
  EXPECT_TRUE(view.processor->diagnostics().info.editorOpen);

  observer.requestClose(windows[0]);
  waitFor(host, [&] { return !view.journal.linesStarting("view.removed").empty(); });
  EXPECT_FALSE(view.processor->diagnostics().info.editorOpen);
  EXPECT_FALSE(host.focusEditorForProcessor(*view.processor));
  EXPECT_EQ(host.lastError(), "Plugin UI is not open");
  waitFor(host, [&] { return observer.editorWindows().empty(); });
}

TEST_F(PluginEditorWindow, TheEditorTakesThePanelSizeAsFarAsItsViewAllows) {
  struct Case {
    const char* bundle;
    int panelWidth, panelHeight;
    int width, height;
  };
  const Case cases[] = {
      {"SineViewAnySize", 800, 600, 800, 600}, {"SineViewFixed", 800, 600, 500, 400},
      {"SineViewAtLeast", 800, 600, 800, 600},  // capped at the panel
      {"SineViewAnySize", 0, 0, 640, 400},      // no panel: the view's own size
      {"SineViewFixed", 0, 0, 500, 400},       {"SineViewAtLeast", -1, -1, 900, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bundle) + " " + std::to_string(c.panelWidth));
    LoadedView view(host, c.bundle);
    ASSERT_TRUE(view.loaded);
    int width = -1, height = -1;
    ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "", c.panelWidth, c.panelHeight, &width, &height))
        << host.lastError();
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    const auto windows = observer.editorWindows();
    ASSERT_EQ(windows.size(), 1u);
    const auto g = observer.geometry(observer.onlyChild(windows[0]));
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(observer.title(windows[0]), "Velmor VST3 Plugin");
    host.closeEditorForProcessor(*view.processor);
  }
}

TEST_F(PluginEditorWindow, ASecondOpenReusesTheWindowAndAFirstOneIsCentred) {
  LoadedView view(host, "SineViewAnySize");
  ASSERT_TRUE(view.loaded);
  int width = 0, height = 0;
  ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "first", 800, 600, &width, &height));
  auto windows = observer.editorWindows();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(DisplayWidth(observer.display(), DefaultScreen(observer.display())), 1920) << "xvfb-run's screen";
  ASSERT_EQ(DisplayHeight(observer.display(), DefaultScreen(observer.display())), 1080);
  const auto g = observer.geometry(windows[0]);
  EXPECT_EQ(g.x, 480);
  EXPECT_EQ(g.y, 220);

  ASSERT_TRUE(host.openEditor(*view.processor, 5, 5, "second", 700, 500, &width, &height));
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 500);
  EXPECT_EQ(observer.editorWindows(), windows);
  EXPECT_EQ(observer.title(windows[0]), "first");
  EXPECT_TRUE(host.focusEditorForProcessor(*view.processor));
  EXPECT_EQ(view.journal.linesStarting("controller.createView").size(), 1u);
}

TEST_F(PluginEditorWindow, AViewWithoutX11SupportLeavesNoWindow) {
  LoadedView view(host, "SineViewNoX11");
  ASSERT_TRUE(view.loaded);
  EXPECT_FALSE(host.openEditor(*view.processor, -1, -1, "", 800, 600, nullptr, nullptr));
  EXPECT_EQ(host.lastError(), "VST3 editor attach failed: Editor does not support X11EmbedWindowID platform type");
  EXPECT_TRUE(eventually([&] { return observer.editorWindows().empty(); }));
}

TEST_F(PluginEditorWindow, StopClosesEveryWindowAndItsView) {
  LoadedView first(host, "SineViewAnySize");
  LoadedView second(host, "SineViewFixed");
  ASSERT_TRUE(first.loaded && second.loaded);
  ASSERT_TRUE(host.openEditor(*first.processor, -1, -1, "", 0, 0, nullptr, nullptr));
  ASSERT_TRUE(host.openEditor(*second.processor, -1, -1, "", 0, 0, nullptr, nullptr));
  EXPECT_EQ(observer.editorWindows().size(), 2u);
  host.stop();
  EXPECT_FALSE(host.isRunning());
  EXPECT_EQ(first.journal.linesStarting("view.removed").size(), 1u);
  EXPECT_EQ(second.journal.linesStarting("view.removed").size(), 1u);
  EXPECT_TRUE(eventually([&] { return observer.editorWindows().empty(); }));
  host.stop();
  // The processors unload on a thread of their own now that the UI thread is gone.
  ASSERT_TRUE(host.start());
}

TEST_F(PluginEditorWindow, EveryNewWindowLogsItsTwoIconLoads) {
  VELMOR::TEST::TempDir dir;
  const std::string log = dir.path() + "/engine.log";
  ::setenv("VELMOR_ENGINE_LOG_FILE", log.c_str(), 1);
  host.stop();
  ASSERT_TRUE(host.start());
  {
    LoadedView view(host, "SineViewAnySize");
    ASSERT_TRUE(view.loaded);
    ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "", 0, 0, nullptr, nullptr));
  }
  ::unsetenv("VELMOR_ENGINE_LOG_FILE");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string large = R"({"event":"plugin_ui.icon_load","size":32,"success":true,"lastError":0})";
  const std::string small = R"({"event":"plugin_ui.icon_load","size":16,"success":true,"lastError":0})";
  EXPECT_EQ(lines, (std::vector<std::string>{large, small, large, small}));
}

TEST_F(PluginEditorWindow, APluginsResizeRequestSizesTheWindowAndItsEditorHost) {
  LoadedView view(host, "SineViewAnySize");
  ASSERT_TRUE(view.loaded);
  ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "", 800, 600, nullptr, nullptr)) << host.lastError();
  const auto windows = observer.editorWindows();
  ASSERT_EQ(windows.size(), 1u);
  const Window editorHost = observer.onlyChild(windows[0]);
  ASSERT_NE(editorHost, 0u);

  struct Case {
    const char* name;
    int width, height;              // -1: no rectangle at all
    int nestedWidth, nestedHeight;  // asked again from inside the view's onSize
    int result;
    int expectWidth, expectHeight;  // 0: the size before
  };
  const Case cases[] = {
      {"640 x 480", 640, 480, 0, 0, 0, 640, 480},
      {"a nested request is answered at once and changes nothing", 700, 500, 300, 200, 0, 700, 500},
      {"zero width", 0, 480, 0, 0, 2, 0, 0},
      {"zero height", 640, 0, 0, 0, 2, 0, 0},
      {"negative size", -5, -5, 0, 0, 2, 0, 0},
      {"no rectangle", -1, -1, 0, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = observer.geometry(windows[0]);
    view.journal.reset();
    EXPECT_EQ(requestViewSize(host, view, c.width, c.height, c.nestedWidth, c.nestedHeight), c.result);
    settle(host);
    const int width = c.expectWidth != 0 ? c.expectWidth : before.width;
    const int height = c.expectHeight != 0 ? c.expectHeight : before.height;
    const auto top = observer.geometry(windows[0]);
    const auto child = observer.geometry(editorHost);
    EXPECT_EQ(top.width, width);
    EXPECT_EQ(top.height, height);
    EXPECT_EQ(child.width, width);
    EXPECT_EQ(child.height, height);
    const auto sized = view.journal.linesStarting("view.onSize");
    if (c.result == 0) {
      EXPECT_EQ(sized, (std::vector<std::string>{"view.onSize " + std::to_string(width) + "x" + std::to_string(height) +
                                                 " -> 0"}));
    } else {
      EXPECT_TRUE(sized.empty());
    }
    if (c.nestedWidth > 0) {
      EXPECT_EQ(view.journal.linesStarting("view.nestedResizeView"),
                (std::vector<std::string>{"view.nestedResizeView 300x200 -> 0"}));
    }
  }

  // Two requests in one turn of the loop: the server's report of the first size
  // comes after the second was made, and must not size the view back to it.
  using Request = int(int, int, int, int);
  Request* request = view.journal.function<Request>("velmor_test_view_request_size");
  ASSERT_NE(request, nullptr);
  view.journal.reset();
  host.runOnUiThread([&] {
    request(640, 480, 0, 0);
    request(720, 540, 0, 0);
  });
  settle(host);
  EXPECT_EQ(view.journal.linesStarting("view.onSize"),
            (std::vector<std::string>{"view.onSize 640x480 -> 0", "view.onSize 720x540 -> 0"}));
  EXPECT_EQ(observer.geometry(windows[0]).width, 720);
  EXPECT_EQ(observer.geometry(editorHost).height, 540);
}

TEST_F(PluginEditorWindow, TheViewsScaleIsTheServersXftDpiOver96) {
  struct Case {
    const char* resources;  // null: the server has none
    const char* scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t144\nXft.antialias:\t1\n", "1.500000"},
      {"Xft.antialias:\t1\n", "1.000000"},
      {nullptr, "1.000000"},
  };
  // The server keeps its resources across tests: none are left behind, whatever fails.
  struct Restore {
    const Observer& observer;
    ~Restore() { observer.setResources(nullptr); }
  } restore{observer};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources != nullptr ? c.resources : "none");
    observer.setResources(c.resources);
    // The thread's connection reads the resources when it opens.
    host.stop();
    ASSERT_TRUE(host.start());
    VELMOR::TEST::HostLogCapture log;
    {
      LoadedView view(host, "SineViewAnySize");
      ASSERT_TRUE(view.loaded);
      ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "", 0, 0, nullptr, nullptr)) << host.lastError();
      // The open first gives the last scale applied (1.0), then the window's own.
      const auto scales = view.journal.linesStarting("view.setContentScaleFactor");
      ASSERT_FALSE(scales.empty());
      EXPECT_EQ(scales.back(), std::string("view.setContentScaleFactor ") + c.scale + " -> 0");
    }
    const std::string detail = std::string("scale=") + c.scale + ", tresult=0";
    const auto lines = log.debuggerLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("IPlugViewContentScaleSupport::setContentScaleFactor") != std::string::npos &&
             line.find(detail) != std::string::npos;
    })) << detail;
  }
}

TEST_F(PluginEditorWindow, ClosingForAProcessorWithoutAWindowClosesItsView) {
  LoadedView view(host, "SineViewAnySize");
  ASSERT_TRUE(view.loaded);
  // A view attached to a window that is none of the engine's editor windows.
  const Window foreign = observer.createWindow(300, 200);
  ASSERT_TRUE(host.runOnUiThreadBool([&] { return view.processor->openEditor(reinterpret_cast<void*>(foreign)); }));
  EXPECT_TRUE(view.processor->diagnostics().info.editorOpen);
  EXPECT_TRUE(observer.editorWindows().empty());
  host.closeEditorForProcessor(*view.processor);
  EXPECT_EQ(view.journal.linesStarting("view.removed").size(), 1u);
  EXPECT_FALSE(view.processor->diagnostics().info.editorOpen);
  observer.destroyWindow(foreign);
}

TEST_F(PluginEditorWindow, AnOpenWhoseCallerGaveUpKeepsItsProcessorWhileTheWindowLasts) {
  auto view = std::make_unique<LoadedView>(host, "SineViewAnySize");
  ASSERT_TRUE(view->loaded);
  std::weak_ptr<Vst3Processor> watch = view->processor;
  // The UI thread is held (by a task whose caller waits on), so the open waits
  // in the queue and its caller gives up.
  std::promise<void> release;
  std::promise<void> holding;
  std::thread holder([&] {
    host.runOnUiThread([&holding, gate = release.get_future().share()] {
      holding.set_value();
      gate.wait();
    });
  });
  holding.get_future().wait();
  host.setTaskTimeout(std::chrono::milliseconds(1));
  int width = -7, height = -7;
  EXPECT_FALSE(host.openEditor(*view->processor, -1, -1, "", 800, 600, &width, &height));
  EXPECT_EQ(width, -7) << "a caller that gave up gets no size";
  std::shared_ptr<Vst3Processor> processor = std::move(view->processor);
  processor.reset();  // the caller lets go: only the queued open holds it now
  release.set_value();
  holder.join();
  host.setTaskTimeout(std::chrono::milliseconds(90000));
  while (host.stuckIn()) std::this_thread::yield();
  settle(host);
  EXPECT_EQ(width, -7);
  // The open went ahead: its window holds the processor until it closes.
  ASSERT_EQ(observer.editorWindows().size(), 1u);
  ASSERT_FALSE(watch.expired());
  host.closeEditor();
  EXPECT_TRUE(watch.expired());
  const auto lines = view->journal.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "view.removed -> 0"), lines.end());
  // The last holder unloaded the instance before freeing it.
  EXPECT_FALSE(view->journal.linesStarting("component.terminate").empty());
}

TEST_F(PluginEditorWindow, IconLoadsWriteNothingWhileTheVariableIsUnsetOrEmpty) {
  VELMOR::TEST::TempDir dir;
  const std::string log = dir.path() + "/engine.log";
  auto lineCount = [&] {
    std::ifstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  };
  ::setenv("VELMOR_ENGINE_LOG_FILE", log.c_str(), 1);
  host.stop();
  ASSERT_TRUE(host.start());
  ASSERT_EQ(lineCount(), 2);  // the start's two loads
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value == nullptr ? "unset" : "empty");
    if (value == nullptr) {
      ::unsetenv("VELMOR_ENGINE_LOG_FILE");
    } else {
      ::setenv("VELMOR_ENGINE_LOG_FILE", value, 1);
    }
    host.stop();
    ASSERT_TRUE(host.start());
    LoadedView view(host, "SineViewAnySize");
    ASSERT_TRUE(view.loaded);
    ASSERT_TRUE(host.openEditor(*view.processor, -1, -1, "", 0, 0, nullptr, nullptr));
    EXPECT_EQ(lineCount(), 2);
  }
  ::unsetenv("VELMOR_ENGINE_LOG_FILE");
}

// The embedding of a view's own window, between the engine's session and a client
// of the test that plays the plug-in's toolkit: one that waits to be told and mapped.
TEST(X11Embedding, AWindowInTheEditorHostIsReportedToldItIsEmbeddedAndMapped) {
  using VELMOR::X11::WindowEvent;
  Observer plugin;
  ASSERT_NE(plugin.display(), nullptr) << "needs an X server (xvfb-run)";
  std::unique_ptr<VELMOR::X11::X11Session> session = VELMOR::X11::X11Session::open();
  ASSERT_TRUE(session);
  const VELMOR::X11::WindowId top = session->createTopLevel({0, 0, 300, 200, "embedding", "VelmorEmbeddingTest"});
  const VELMOR::X11::WindowId host = session->createChild(top, 300, 200);
  session->map(top);
  session->sync();

  Display* d = plugin.display();
  const Window own = XCreateSimpleWindow(d, host, 0, 0, 100, 50, 0, 0, 0);
  const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  const long stated[2] = {1, 0};  // version 1, not mapped
  XChangeProperty(d, own, info, info, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(stated), 2);
  const Window moved = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XReparentWindow(d, moved, host, 0, 0);
  XSync(d, False);

  std::vector<VELMOR::X11::WindowId> appeared;
  ASSERT_TRUE(eventually([&] {
    session->sync();
    for (const WindowEvent& e : session->pendingEvents()) {
      if (e.kind == WindowEvent::Kind::ChildAppeared && e.window == host) appeared.push_back(e.child);
    }
    return appeared.size() >= 2;
  }));
  EXPECT_EQ(appeared, (std::vector<VELMOR::X11::WindowId>{own, moved}));
  EXPECT_EQ(session->children(host), (std::vector<VELMOR::X11::WindowId>{own, moved}));

  session->embed(host, own);
  // The messages go to the window's own client, in the order the protocol has them.
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  std::vector<long> messages;
  for (int waited = 0; messages.size() < 3 && waited < 600; ++waited) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != ClientMessage || event.xclient.message_type != xembed) continue;
      EXPECT_EQ(event.xclient.window, own);
      EXPECT_EQ(static_cast<Window>(event.xclient.data.l[3]), host) << "the embedder";
      EXPECT_EQ(event.xclient.data.l[4], 1) << "the version the window stated";
      messages.push_back(event.xclient.data.l[1]);
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fd, 1, 100);
  }
  // XEMBED_EMBEDDED_NOTIFY, XEMBED_WINDOW_ACTIVATE, XEMBED_FOCUS_IN.
  EXPECT_EQ(messages, (std::vector<long>{0, 1, 4}));
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(d, own, &attributes), 0);
  EXPECT_EQ(attributes.map_state, IsViewable);
  session->destroy(top);
}

}  // namespace
