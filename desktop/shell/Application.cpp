#include "shell/Application.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "os/UserPaths.h"
#include "shell/AppOrigin.h"
#include "shell/AssetSchemeHandler.h"
#include "shell/CoreCommands.h"
#include "shell/JsonText.h"

namespace VELMOR::SHELL {

namespace {
Application* gApp = nullptr;

// How long the exit waits for a command body still running on the workers.
constexpr int kExitGraceMs = 2000;

QString readResource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

bool validEventName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_' || c == '.')) return false;
  return true;
}
}  // namespace

void registerAppScheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  // Secure, so that the pages get a secure context (workers, worklets, crypto).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

Application* Application::instance() { return gApp; }

Application::Application(Context context) : context_(std::move(context)) {
  gApp = this;
  paths_ = Paths::forIdentifier(context_.identifier);
  roles_ = FolderRoles{paths_.appConfig, paths_.appLog, paths_.download};
  workers_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));

  profile_ = new QWebEngineProfile(QStringLiteral("velmor"), this);
  OS::makeDirectories(paths_.appData);
  profile_->setPersistentStoragePath(QString::fromStdString(OS::joinPath(paths_.appData, "webview")));
  profile_->setCachePath(QString::fromStdString(OS::joinPath(paths_.appCache, "webview")));
  schemeHandler_ = new AssetSchemeHandler(context_.assets, heldBytes_, this);
  profile_->installUrlSchemeHandler(kAppScheme, schemeHandler_);

  // The channel client and the page-side bridge bootstrap, for the application's pages only. The
  // client talks through a transport of its document's own, which keeps out what the desktop
  // still sends to the document before a reload.
  QString channelJs = readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString transportJs = readResource(QStringLiteral(":/velmor/native/documentTransport.js"));
  addPageScript(QStringLiteral("velmor-bridge"),
                QStringLiteral("(function(){\n%1\n%2\n"
                               "if (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
                               "const ready = new Promise(function (resolve) {\n"
                               "  new QWebChannel(documentTransport(qt.webChannelTransport), function (ch) {\n"
                               "    resolve(ch.objects.bridge);\n"
                               "  });\n"
                               "});\n"
                               "Object.defineProperty(window, '__VELMOR_BRIDGE__', { value: ready });\n"
                               "})();")
                    .arg(channelJs, transportJs),
                true, true);
  // Same-origin fetch through XHR: the web view refuses fetch to a custom scheme.
  addPageScript(QStringLiteral("velmor-fetch-shim"), readResource(QStringLiteral(":/velmor/native/fetchShim.js")), true,
                true);

  addCoreCommands(*this);
  addCommand("event:listen", RunOn::Main, [this](Invocation& inv) -> Json {
    std::string event = inv.stringArg("event");
    if (!validEventName(event)) throw CommandError("invalid event name: " + event);
    if (WebWindow* w = window(inv.caller.windowLabel)) w->listen(event);
    return nullptr;
  });
  addCommand("event:unlisten", RunOn::Main, [this](Invocation& inv) -> Json {
    std::string event = inv.stringArg("event");
    if (WebWindow* w = window(inv.caller.windowLabel)) w->unlisten(event);
    return nullptr;
  });
  addCommand("event:emit", RunOn::Main, [this](Invocation& inv) -> Json {
    std::string event = inv.stringArg("event");
    if (!validEventName(event)) throw CommandError("invalid event name: " + event);
    // The sender is the window the call came through, never what its arguments say.
    const Json payload = inv.args.value("payload", Json());
    emitAll(event, payload, inv.caller.windowLabel);
    const auto [first, last] = pageListeners_.equal_range(event);
    std::vector<PageEventListener> listeners;
    for (auto it = first; it != last; ++it) listeners.push_back(it->second);
    for (const auto& listener : listeners) listener(payload, inv.caller.windowLabel);
    return nullptr;
  });
  addCommand("event:emit_to", RunOn::Main, [this](Invocation& inv) -> Json {
    std::string event = inv.stringArg("event");
    if (!validEventName(event)) throw CommandError("invalid event name: " + event);
    emitTo(inv.stringArg("target"), event, inv.args.value("payload", Json()), inv.caller.windowLabel);
    return nullptr;
  });
}

Application::~Application() {
  // Windows first: their pages belong to the profile.
  for (auto& [label, w] : windows_) delete w;
  windows_.clear();
  // Calls not yet started are dropped. One still running (a file system that stopped
  // answering) is given a moment and then left to the end of the process: it holds
  // this object, so the process ends here rather than waiting for it.
  workers_.clear();
  if (!workers_.waitForDone(kExitGraceMs)) {
    std::fflush(nullptr);
    std::_Exit(exitCode_);
  }
  if (gApp == this) gApp = nullptr;
}

Plugin* Application::plugin(const std::string& name) const {
  for (const auto& p : plugins_)
    if (name == p->name()) return p.get();
  return nullptr;
}

void Application::addCommand(const std::string& name, RunOn runOn, CommandBody body) {
  commands_[name] = Command{runOn, std::move(body)};
}

void Application::addPageScript(const QString& name, const QString& source, bool appPagesOnly, bool mainWorld) {
  QWebEngineScript script;
  script.setName(name);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(mainWorld ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(!appPagesOnly);
  if (appPagesOnly)
    script.setSourceCode(QStringLiteral("if (location.protocol === '%1:' && location.host === '%2') {\n%3\n}")
                             .arg(kAppScheme, kAppHost, source));
  else
    script.setSourceCode(source);
  profile_->scripts()->insert(script);
}

WebWindow* Application::createWindow(const WindowOptions& options, std::string* error) {
  auto fail = [&](const std::string& text) -> WebWindow* {
    if (error) *error = text;
    return nullptr;
  };
  if (options.label.empty()) return fail("a window needs a label");
  for (unsigned char c : options.label)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'))
      return fail("window labels may hold only letters, digits, '-', '/', ':' and '_'");
  if (windows_.count(options.label)) return fail("a window with label `" + options.label + "` already exists");
  auto* w = new WebWindow(*this, options);
  windows_[options.label] = w;
  return w;
}

WebWindow* Application::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<WebWindow*> Application::windows() const {
  std::vector<WebWindow*> out;
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

void Application::windowClosed(const std::string& label) {
  const auto it = windows_.find(label);
  const bool ends = it != windows_.end() && it->second->endsApplication();
  windows_.erase(label);
  emitAll("velmor://destroyed", Json{{"label", label}});
  // Hidden windows left open (a print window, say) must not keep an application
  // alive that shows nothing.
  if (ends) {
    for (WebWindow* w : windows()) w->close();
  }
  if (windows_.empty()) exit(0);
}

void Application::allowPickedFile(const std::string& path) {
  std::lock_guard lock(pickedMutex_);
  picked_.allowFile(path);
}

void Application::allowPickedFolder(const std::string& path, bool recursive) {
  std::lock_guard lock(pickedMutex_);
  picked_.allowDirectory(path, recursive);
}

void Application::listenToPages(const std::string& event, PageEventListener listener) {
  pageListeners_.emplace(event, std::move(listener));
}

void Application::postToMain(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void Application::emitAll(const std::string& event, const Json& payload, const std::string& source) {
  emitAllText(event, dumpJson(payload), source);
}

void Application::emitAllText(const std::string& event, std::string payloadJson, const std::string& source) {
  postToMain([this, event, text = std::move(payloadJson), source] {
    for (auto& [label, w] : windows_) w->deliverEvent(event, text, source);
  });
}

void Application::emitTo(const std::string& label, const std::string& event, const Json& payload,
                         const std::string& source) {
  std::string text = dumpJson(payload);
  postToMain([this, label, event, text, source] {
    if (WebWindow* w = window(label)) w->deliverEvent(event, text, source);
  });
}

bool Application::withWebView(const std::string& label, std::function<void(QWebEnginePage*)> fn) {
  if (QThread::currentThread() == thread()) {
    WebWindow* w = window(label);
    if (!w || !w->page()) return false;
    fn(w->page());
    return true;
  }
  postToMain([this, label, fn = std::move(fn)] {
    if (WebWindow* w = window(label); w && w->page()) fn(w->page());
  });
  return true;
}

void Application::runBody(const CommandBody& body, RunOn runOn, Invocation inv) {
  auto run = [body, runOn, inv = std::move(inv)]() mutable {
    try {
      Json result = body(inv);
      if (runOn != RunOn::Deferred) inv.reply->resolve(std::move(result));
    } catch (const std::exception& e) {
      inv.reply->reject(std::string(e.what()));
    }
  };
  if (runOn == RunOn::Worker)
    workers_.start(std::move(run));
  else
    run();
}

void Application::dispatch(Invocation inv) {
  // A framework plug-in command is decided by the permissions first, whether or
  // not this build has a handler for it: what no grant allows is refused as such.
  if (CommandPermissions::isPluginCommand(inv.command) &&
      (!context_.permissions ||
       context_.permissions->grantsFor(inv.command, inv.caller.windowLabel, inv.caller.webviewLabel, inv.caller.local)
           .empty())) {
    inv.reply->reject("Command " + inv.command + " not allowed by ACL");
    return;
  }
  // A desktop command the data keeps to some windows (the plug-in hosting ones) is
  // refused from any other before its handler sees it.
  if (!CommandPermissions::isPluginCommand(inv.command) && context_.permissions &&
      !context_.permissions->admitsDesktopCommand(inv.command, inv.caller.windowLabel, inv.caller.local)) {
    inv.reply->reject("Command " + inv.command + " not allowed by ACL");
    return;
  }
  auto it = commands_.find(inv.command);
  if (it != commands_.end()) {
    if (inv.command.rfind("fs:", 0) == 0 || inv.command.rfind("opener:", 0) == 0) {
      auto scope =
          std::make_shared<AccessScope>(context_.permissions->scopeFor(inv.command, inv.caller.windowLabel, roles_));
      std::lock_guard lock(pickedMutex_);
      scope->include(picked_);
      inv.scope = std::move(scope);
    }
    runBody(it->second.body, it->second.runOn, std::move(inv));
    return;
  }
  auto reply = inv.reply;
  const std::string name = inv.command;
  try {
    if (handler_ && handler_(inv)) return;
  } catch (const std::exception& e) {
    reply->reject(std::string(e.what()));
    return;
  }
  reply->reject("Command " + name + " not found");
}

void Application::exit(int code) {
  if (exited_) return;
  exited_ = true;
  if (runHandler_) runHandler_(*this, RunEvent::ExitRequested);
  QCoreApplication::exit(code);
}

int Application::run(RunEventHandler handler) {
  runHandler_ = std::move(handler);
  if (runHandler_) {
    QTimer::singleShot(0, this, [this] { runHandler_(*this, RunEvent::Ready); });
  }
  int code = QCoreApplication::exec();
  exitCode_ = code;
  if (runHandler_) runHandler_(*this, RunEvent::Exit);
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->shutdown(*this);
  return code;
}

// ---- builder ----

AppBuilder::AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::commandHandler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

void AppBuilder::fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

std::unique_ptr<Application> AppBuilder::build(Context context, int* exitCode) {
  std::unique_ptr<Application> app(new Application(std::move(context)));
  app->states_ = std::move(states_);
  app->handler_ = std::move(handler_);
  for (auto& p : plugins_) {
    Plugin* raw = p.get();
    app->plugins_.push_back(std::move(p));
    if (!raw->initialize(*app)) {
      if (exitCode) *exitCode = raw->stopCode();
      return nullptr;
    }
  }
  if (setup_) setup_(*app);
  return app;
}

}  // namespace VELMOR::SHELL
