#pragma once

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/Context.h"
#include "shell/HeldBytes.h"
#include "shell/Invocation.h"
#include "shell/Paths.h"
#include "shell/WebWindow.h"

class QWebEnginePage;
class QWebEngineProfile;

namespace VELMOR::SHELL {

class Application;
class AssetSchemeHandler;

// A framework plug-in. Initialised in registration order while the application
// is built; it registers its commands and page scripts there.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual const char* name() const = 0;
  // False stops the start without an error (a second start handing over to the first).
  virtual bool initialize(Application& app) = 0;
  // The exit code of a start that initialize stopped (0: handed over as asked).
  virtual int stopCode() const { return 0; }
  // Clean-up at exit, after the application's exit handler.
  virtual void shutdown(Application&) {}
};

enum class RunOn {
  Main,      // on the main thread, answering with the body's result
  Worker,    // on the worker pool, answering with the body's result
  Deferred,  // on the main thread; the body answers later through inv.reply
};
using CommandBody = std::function<Json(Invocation&)>;
// The application's own commands: true when the name was handled (answered now or later).
using CommandHandler = std::function<bool(Invocation&)>;
using SetupHook = std::function<void(Application&)>;  // throws to fail the start

enum class RunEvent { Ready, ExitRequested, Exit };
using RunEventHandler = std::function<void(Application&, RunEvent)>;

class Application : public QObject {
  Q_OBJECT
 public:
  ~Application() override;
  static Application* instance();

  const Context& context() const { return context_; }
  const Paths& paths() const { return paths_; }
  QWebEngineProfile* profile() const { return profile_; }

  // Managed state by type.
  template <class T>
  T* state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // The plug-in registered under `name`, or nullptr.
  Plugin* plugin(const std::string& name) const;

  // Framework commands (plug-ins register them); every call is checked against the policy.
  void addCommand(const std::string& name, RunOn runOn, CommandBody body);
  bool hasCommand(const std::string& name) const { return commands_.count(name) != 0; }
  // Script put into every page of every window at document creation.
  void addPageScript(const QString& name, const QString& source, bool appPagesOnly, bool mainWorld);

  // Windows (main thread).
  WebWindow* createWindow(const WindowOptions& options, std::string* error);
  WebWindow* window(const std::string& label) const;
  std::vector<WebWindow*> windows() const;

  // Events; callable from any thread.
  // `source` is the label of the window that sent the event, empty for the desktop's own.
  void emitAll(const std::string& event, const Json& payload, const std::string& source = {});
  // The same with a payload already written as JSON text (for payloads whose keys
  // keep a declared order).
  void emitAllText(const std::string& event, std::string payloadJson, const std::string& source = {});
  void emitTo(const std::string& label, const std::string& event, const Json& payload, const std::string& source = {});
  // The desktop's own listener of an event that pages emit (event:emit), called on the main
  // thread after the windows got it, with the payload and the label of the sending window.
  using PageEventListener = std::function<void(const Json& payload, const std::string& source)>;
  void listenToPages(const std::string& event, PageEventListener listener);
  // Runs `fn` on the main thread (now when already there and `queued` is false).
  void postToMain(std::function<void()> fn);
  // Runs `fn` on the main thread with the web view of window `label`; false when
  // there is no such window.
  bool withWebView(const std::string& label, std::function<void(QWebEnginePage*)> fn);

  // What the user handed over during this run (dialog picks); widens the file scopes.
  void allowPickedFile(const std::string& path);
  void allowPickedFolder(const std::string& path, bool recursive);
  const FolderRoles& folderRoles() const { return roles_; }

  // File bytes read for the page, waiting for its one fetch through the asset scheme.
  HeldBytes& heldBytes() { return heldBytes_; }

  // Entry from the page bridge (main thread).
  void dispatch(Invocation inv);

  void exit(int code);
  int run(RunEventHandler handler);

 private:
  friend class AppBuilder;
  friend class WebWindow;
  Application(Context context);
  void windowClosed(const std::string& label);
  void runBody(const CommandBody& body, RunOn runOn, Invocation inv);

  struct Command {
    RunOn runOn;
    CommandBody body;
  };

  Context context_;
  Paths paths_;
  FolderRoles roles_;
  std::mutex pickedMutex_;
  AccessScope picked_;
  HeldBytes heldBytes_;
  QWebEngineProfile* profile_ = nullptr;
  AssetSchemeHandler* schemeHandler_ = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::map<std::string, Command> commands_;
  CommandHandler handler_;
  std::map<std::string, WebWindow*> windows_;
  std::multimap<std::string, PageEventListener> pageListeners_;
  QThreadPool workers_;
  RunEventHandler runHandler_;
  bool exited_ = false;
  int exitCode_ = 0;
};

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    auto key = std::type_index(typeid(T));
    if (states_.count(key)) fatal(std::string("state for type '") + typeid(T).name() + "' is already being managed");
    states_[key] = std::move(value);
    return *this;
  }
  AppBuilder& setup(SetupHook hook);
  AppBuilder& commandHandler(CommandHandler handler);
  // Builds the application: plug-ins in registration order, then the setup hook.
  // Null when a plug-in ended the start (`*exitCode` tells how); throws on a failed setup.
  std::unique_ptr<Application> build(Context context, int* exitCode);

  [[noreturn]] static void fatal(const std::string& message);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  SetupHook setup_;
  CommandHandler handler_;
};

// Must run before the QApplication exists: registers the application's URL scheme.
void registerAppScheme();

}  // namespace VELMOR::SHELL
