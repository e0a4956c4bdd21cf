#include "shell/CoreCommands.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>

#include "os/UserPaths.h"
#include "shell/Application.h"
#include "shell/AppOrigin.h"
#include "shell/ResourceTable.h"

namespace VELMOR::SHELL {

namespace {

namespace fs = std::filesystem;

WebWindow& target(Application& app, const Invocation& inv) {
  // The window acted on may differ from the caller; the permission check only looks at the caller.
  std::string label = inv.optionalString("label", inv.caller.windowLabel);
  WebWindow* w = app.window(label);
  if (!w) throw CommandError("window not found: " + label);
  return *w;
}

Json sizeJson(QSize s, double scale) {
  return Json{{"width", static_cast<int>(s.width() * scale)}, {"height", static_cast<int>(s.height() * scale)}};
}
Json posJson(QPoint p, double scale) {
  return Json{{"x", static_cast<int>(p.x() * scale)}, {"y", static_cast<int>(p.y() * scale)}};
}

Json monitorJson(QScreen* s) {
  if (!s) return nullptr;
  double scale = s->devicePixelRatio();
  return Json{{"name", s->name().toStdString()},
              {"position", posJson(s->geometry().topLeft(), scale)},
              {"size", sizeJson(s->geometry().size(), scale)},
              {"scaleFactor", scale}};
}

// Window lengths from a page are bounded by the screens' usable area: a window far
// larger than every screen shows nothing more and costs its size in memory (the X
// shared-memory backing store of a 40000 x 40000 window does not even fit).
constexpr int kSmallestSide = 1;
constexpr int kLargestSide = 16384;
// X11 coordinates are 16-bit.
constexpr int kFarthestPosition = 32767;

QSize screenBound() {
  QSize bound(0, 0);
  for (QScreen* s : QGuiApplication::screens()) bound = bound.expandedTo(s->availableVirtualGeometry().size());
  if (bound.isEmpty()) bound = QSize(kLargestSide, kLargestSide);
  return bound.boundedTo(QSize(kLargestSide, kLargestSide));
}

[[noreturn]] void badArg(const Invocation& inv, const std::string& key, const std::string& why) {
  throw CommandError("invalid args for command " + inv.command + ": " + key + " " + why);
}

int boundedInt(const Invocation& inv, const Json& v, const std::string& key, int lo, int hi) {
  if (!v.is_number()) badArg(inv, key, "must be a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) badArg(inv, key, "must be a finite number");
  return static_cast<int>(std::clamp(std::round(d), static_cast<double>(lo), static_cast<double>(hi)));
}

QSize boundedSize(const Invocation& inv, const Json& width, const Json& height, const std::string& widthKey,
                  const std::string& heightKey) {
  const QSize bound = screenBound();
  return QSize(boundedInt(inv, width, widthKey, kSmallestSide, bound.width()),
               boundedInt(inv, height, heightKey, kSmallestSide, bound.height()));
}

QSize sizeArgs(const Invocation& inv) {
  auto member = [&](const char* k) -> const Json& {
    static const Json null;
    auto it = inv.args.find(k);
    return it == inv.args.end() ? null : *it;
  };
  return boundedSize(inv, member("width"), member("height"), "width", "height");
}

std::optional<QSize> optionalSize(const Invocation& inv, const char* key) {
  auto it = inv.args.find(key);
  if (it == inv.args.end() || it->is_null()) return std::nullopt;
  if (!it->is_object() || !it->contains("width") || !it->contains("height"))
    badArg(inv, key, "must be {width, height}");
  return boundedSize(inv, (*it)["width"], (*it)["height"], std::string(key) + ".width", std::string(key) + ".height");
}

WindowOptions optionsFrom(const Invocation& inv) {
  WindowOptions o;
  o.label = inv.stringArg("label");
  const Json& a = inv.args.contains("options") && inv.args["options"].is_object() ? inv.args["options"] : inv.args;
  auto has = [&](const char* k) { return a.contains(k) && !a[k].is_null(); };
  auto flag = [&](const char* k, bool d) { return a.contains(k) && a[k].is_boolean() ? a[k].get<bool>() : d; };
  auto lengths = [&](const char* w, const char* h, QSize fallback) {
    return boundedSize(inv, has(w) ? a[w] : Json(fallback.width()), has(h) ? a[h] : Json(fallback.height()), w, h);
  };
  if (a.contains("url") && a["url"].is_string()) o.url = a["url"].get<std::string>();
  // Only the application's own pages or a blank page: a window of ours never shows a remote site.
  QUrl url = pageUrl(o.url);
  if (!isAppUrl(url) && url.toString() != QLatin1String("about:blank"))
    throw CommandError("a window may only show the application's own pages");
  if (a.contains("title") && a["title"].is_string()) o.title = a["title"].get<std::string>();
  const QSize size = lengths("width", "height", QSize(800, 600));
  o.width = size.width();
  o.height = size.height();
  if (has("x") && has("y")) {
    o.x = boundedInt(inv, a["x"], "x", -kFarthestPosition, kFarthestPosition);
    o.y = boundedInt(inv, a["y"], "y", -kFarthestPosition, kFarthestPosition);
  }
  if (has("minWidth") && has("minHeight")) o.minSize = lengths("minWidth", "minHeight", {});
  if (has("maxWidth") && has("maxHeight")) o.maxSize = lengths("maxWidth", "maxHeight", {});
  o.resizable = flag("resizable", true);
  o.visible = flag("visible", true);
  o.transparent = flag("transparent", false);
  o.decorations = flag("decorations", true);
  o.center = flag("center", false);
  o.alwaysOnTop = flag("alwaysOnTop", false);
  o.focus = flag("focus", true);
  return o;
}

}  // namespace

void addCoreCommands(Application& app) {
  const Context& c = app.context();
  // Application information.
  app.addCommand("app:name", RunOn::Main, [&c](Invocation&) -> Json { return c.productName; });
  app.addCommand("app:version", RunOn::Main, [&c](Invocation&) -> Json { return c.version; });
  app.addCommand("app:identifier", RunOn::Main, [&c](Invocation&) -> Json { return c.identifier; });
  app.addCommand("app:framework_version", RunOn::Main, [&c](Invocation&) -> Json { return c.frameworkVersion; });
  app.addCommand("app:bundle_type", RunOn::Main, [](Invocation&) -> Json { return nullptr; });

  // Window operations; "label" names the window acted on, the caller's own by default.
  auto win = [&app](const char* name, std::function<Json(WebWindow&, Invocation&)> fn) {
    app.addCommand(std::string("window:") + name, RunOn::Main,
                   [&app, fn](Invocation& inv) -> Json { return fn(target(app, inv), inv); });
  };
  auto scaleOf = [](WebWindow& w) { return w.widget()->devicePixelRatioF(); };
  // Shown means brought forward: a minimised window comes back and gets the focus (the page
  // may not unminimise or focus windows itself).
  win("show", [](WebWindow& w, Invocation&) -> Json {
    w.unminimize();
    w.show();
    w.focus();
    return nullptr;
  });
  win("center", [](WebWindow& w, Invocation&) -> Json {
    w.center();
    return nullptr;
  });
  win("close", [](WebWindow& w, Invocation&) -> Json {
    w.widget()->close();
    return nullptr;
  });
  win("destroy", [](WebWindow& w, Invocation&) -> Json {
    w.close();
    return nullptr;
  });
  win("maximize", [](WebWindow& w, Invocation&) -> Json {
    w.maximize();
    return nullptr;
  });
  win("unmaximize", [](WebWindow& w, Invocation&) -> Json {
    w.unmaximize();
    return nullptr;
  });
  win("toggle_maximize", [](WebWindow& w, Invocation&) -> Json {
    if (w.isMaximized())
      w.unmaximize();
    else
      w.maximize();
    return nullptr;
  });
  win("set_size", [](WebWindow& w, Invocation& inv) -> Json {
    const QSize size = sizeArgs(inv);
    w.setLogicalSize(size.width(), size.height());
    return nullptr;
  });
  win("set_min_size", [](WebWindow& w, Invocation& inv) -> Json {
    w.setMinSize(optionalSize(inv, "size"));
    return nullptr;
  });
  win("set_max_size", [](WebWindow& w, Invocation& inv) -> Json {
    w.setMaxSize(optionalSize(inv, "size"));
    return nullptr;
  });
  win("set_resizable", [](WebWindow& w, Invocation& inv) -> Json {
    w.setResizable(inv.boolArg("value", true));
    return nullptr;
  });
  win("set_decorations", [](WebWindow& w, Invocation& inv) -> Json {
    w.setDecorations(inv.boolArg("value", true));
    return nullptr;
  });
  win("start_dragging", [](WebWindow& w, Invocation&) -> Json {
    if (QWindow* h = w.widget()->windowHandle()) h->startSystemMove();
    return nullptr;
  });
  win("inner_size", [scaleOf](WebWindow& w, Invocation&) -> Json { return sizeJson(w.widget()->size(), scaleOf(w)); });
  win("outer_size", [scaleOf](WebWindow& w, Invocation&) -> Json {
    return sizeJson(w.widget()->frameGeometry().size(), scaleOf(w));
  });
  // Where the window is now, also in the middle of a move the window manager reports late.
  win("inner_position", [scaleOf](WebWindow& w, Invocation&) -> Json {
    return posJson(w.widget()->geometry().topLeft() + w.pendingMove(), scaleOf(w));
  });
  win("outer_position", [scaleOf](WebWindow& w, Invocation&) -> Json {
    return posJson(w.widget()->frameGeometry().topLeft() + w.pendingMove(), scaleOf(w));
  });
  win("scale_factor", [scaleOf](WebWindow& w, Invocation&) -> Json { return scaleOf(w); });
  win("title", [](WebWindow& w, Invocation&) -> Json { return w.widget()->windowTitle().toStdString(); });
  win("is_maximized", [](WebWindow& w, Invocation&) -> Json { return w.isMaximized(); });
  win("is_minimized", [](WebWindow& w, Invocation&) -> Json { return w.widget()->isMinimized(); });
  win("is_fullscreen", [](WebWindow& w, Invocation&) -> Json { return w.widget()->isFullScreen(); });
  win("is_focused", [](WebWindow& w, Invocation&) -> Json { return w.widget()->isActiveWindow(); });
  win("is_visible", [](WebWindow& w, Invocation&) -> Json { return w.widget()->isVisible(); });
  win("is_decorated", [](WebWindow& w, Invocation&) -> Json { return w.decorations(); });
  win("is_resizable", [](WebWindow& w, Invocation&) -> Json { return w.resizable(); });
  win("is_enabled", [](WebWindow& w, Invocation&) -> Json { return w.widget()->isEnabled(); });
  win("is_always_on_top",
      [](WebWindow& w, Invocation&) -> Json { return (w.widget()->windowFlags() & Qt::WindowStaysOnTopHint) != 0; });
  win("is_closable", [](WebWindow&, Invocation&) -> Json { return true; });
  win("is_maximizable", [](WebWindow& w, Invocation&) -> Json { return w.resizable(); });
  win("is_minimizable", [](WebWindow&, Invocation&) -> Json { return true; });
  win("theme", [](WebWindow&, Invocation&) -> Json { return nullptr; });
  win("current_monitor", [](WebWindow& w, Invocation&) -> Json { return monitorJson(w.widget()->screen()); });
  app.addCommand("window:primary_monitor", RunOn::Main,
                 [](Invocation&) -> Json { return monitorJson(QGuiApplication::primaryScreen()); });
  app.addCommand("window:available_monitors", RunOn::Main, [](Invocation&) -> Json {
    Json list = Json::array();
    for (QScreen* s : QGuiApplication::screens()) list.push_back(monitorJson(s));
    return list;
  });
  app.addCommand("window:monitor_from_point", RunOn::Main, [](Invocation& inv) -> Json {
    return monitorJson(
        QGuiApplication::screenAt(QPoint(boundedInt(inv, inv.args["x"], "x", -kFarthestPosition, kFarthestPosition),
                                         boundedInt(inv, inv.args["y"], "y", -kFarthestPosition, kFarthestPosition))));
  });
  app.addCommand("window:cursor_position", RunOn::Main,
                 [](Invocation&) -> Json { return posJson(QCursor::pos(), 1.0); });
  auto labels = [&app](Invocation&) -> Json {
    Json list = Json::array();
    for (WebWindow* w : app.windows()) list.push_back(w->label());
    return list;
  };
  app.addCommand("window:get_all_windows", RunOn::Main, labels);
  app.addCommand("webview:get_all_webviews", RunOn::Main, labels);
  app.addCommand("webview:webview_size", RunOn::Main, [&app](Invocation& inv) -> Json {
    WebWindow& w = target(app, inv);
    return sizeJson(w.view()->size(), w.widget()->devicePixelRatioF());
  });
  app.addCommand("webview:webview_position", RunOn::Main, [](Invocation&) -> Json { return Json{{"x", 0}, {"y", 0}}; });
  app.addCommand("webview:toggle_devtools", RunOn::Main, [](Invocation&) -> Json { return nullptr; });
  app.addCommand("webview:create_webview_window", RunOn::Main, [&app](Invocation& inv) -> Json {
    WindowOptions o = optionsFrom(inv);
    std::string error;
    if (!app.createWindow(o, &error)) {
      app.emitTo(inv.caller.windowLabel, "velmor://creation-error", Json{{"label", o.label}, {"error", error}});
      throw CommandError(error);
    }
    app.emitAll("velmor://created", Json{{"label", o.label}});
    return nullptr;
  });

  // Paths.
  const Paths& p = app.paths();
  app.addCommand("path:resolve_directory", RunOn::Main, [&p](Invocation& inv) -> Json {
    std::string role = inv.stringArg("directory");
    std::string dir = p.byRole(role);
    if (dir.empty()) throw CommandError("unknown base directory: " + role);
    // The downloads folder may not exist yet (a fresh account, a desktop without one); the
    // page's own create is outside its file scope, which holds what is below the folder only.
    if (inv.boolArg("create", false)) {
      if (role != "Download") throw CommandError("only the Download folder is created on request");
      errno = 0;
      if (!OS::makeDirectories(dir))
        throw CommandError("failed to create the downloads folder " + dir + ": " +
                           (errno != 0 ? std::strerror(errno) : "a file of that name is in the way"));
    }
    std::string rel = inv.optionalString("path");
    return rel.empty() ? dir : (fs::path(dir) / rel).lexically_normal().string();
  });
  app.addCommand("path:join", RunOn::Main, [](Invocation& inv) -> Json {
    fs::path out;
    if (!inv.args["paths"].is_array()) throw CommandError("invalid args for command path:join: paths must be a list");
    for (const Json& part : inv.args["paths"])
      if (part.is_string()) out /= part.get<std::string>();
    return out.lexically_normal().string();
  });
  app.addCommand("path:normalize", RunOn::Main,
                 [](Invocation& inv) -> Json { return fs::path(inv.stringArg("path")).lexically_normal().string(); });
  app.addCommand("path:resolve", RunOn::Main, [](Invocation& inv) -> Json {
    fs::path out = fs::current_path();
    if (inv.args["paths"].is_array())
      for (const Json& part : inv.args["paths"])
        if (part.is_string()) out /= part.get<std::string>();
    return out.lexically_normal().string();
  });
  app.addCommand("path:basename", RunOn::Main, [](Invocation& inv) -> Json {
    fs::path path(inv.stringArg("path"));
    std::string ext = inv.optionalString("ext");
    std::string name = path.filename().string();
    if (!ext.empty() && name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      name.resize(name.size() - ext.size());
    return name;
  });
  app.addCommand("path:dirname", RunOn::Main,
                 [](Invocation& inv) -> Json { return fs::path(inv.stringArg("path")).parent_path().string(); });
  app.addCommand("path:extname", RunOn::Main, [](Invocation& inv) -> Json {
    std::string ext = fs::path(inv.stringArg("path")).extension().string();
    return ext.empty() ? ext : ext.substr(1);
  });
  app.addCommand("path:is_absolute", RunOn::Main,
                 [](Invocation& inv) -> Json { return fs::path(inv.stringArg("path")).is_absolute(); });

  // Resource handles (file handles of the file system, stores).
  app.addCommand("resources:close", RunOn::Main, [](Invocation& inv) -> Json {
    ResourceTable::global().close(static_cast<std::uint64_t>(inv.numberArg("rid")));
    return nullptr;
  });
}

}  // namespace VELMOR::SHELL
