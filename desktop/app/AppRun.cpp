#include "app/AppRun.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWebEnginePage>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>

#include "app/DesktopCommands.h"
#include "app/ManagedState.h"
#include "app/SessionEnd.h"
#include "print/PrintWindow.h"
#include "app/TransportReader.h"
#include "app/UiAssets.h"
#include "logs/DesktopLog.h"
#include "shell/Application.h"
#include "shell/ApplicationContext.h"
#include "shell/CommandPermissions.h"
#include "shell/CoreCommands.h"
#include "shell/ProgramsUpdate.h"
#include "shell/plugins/Plugins.h"
#include "engine/EngineMode.h"
#include "startup/ShmRoot.h"
#include "startup/StartupSweep.h"

namespace VELMOR::APP {

using namespace VELMOR::SHELL;

namespace {

constexpr std::size_t kConfigStack = 8u * 1024u * 1024u;
// How long the exit waits for the loads, prints and scan jobs once they have been
// asked to stop. They end within moments, unless one is inside an engine request
// that waits out its own time-out.
constexpr auto kTaskExitWait = std::chrono::milliseconds(3000);
// How often the main thread looks whether the engine has ended by itself (a fault,
// a kill), so that a new one comes up and the page sets its channels up again
// without waiting for the next command.
constexpr int kEngineWatchMs = 500;

// A failed start: the message goes to standard error and to the start-up log, and
// the process ends with code 101.
[[noreturn]] void fatalStart(const std::string& message) {
  velmor::init_log_dir(velmor::default_app_log_dir());  // no change when the setup step fixed it
  velmor::append_init_log(message);
  AppBuilder::fatal(message);
}

Context buildContext() {
  const ApplicationContext app = buildApplicationContext();
  Context c;
  c.productName = app.productName;
  c.version = app.version;
  c.identifier = app.identifier;
  c.frameworkVersion = QT_VERSION_STR;
  c.deepLinkSchemes = app.deepLinkSchemes;
  if (app.updater.active()) {
    c.updaterEndpoints = app.updater.endpoints;
    c.updaterPublicKey = app.updater.publicKey;
  }
  c.appServer = app.services.appServer;
  c.website = app.services.website;
  c.analytics = app.services.analytics;
  c.analyticsSiteId = app.services.analyticsSiteId;
  c.analyticsHostName = app.services.analyticsHostName;
  c.assets = uiAssetResolver();
  c.permissions = app.permissions;
  if (app.windowIcon) c.windowIconRgba32 = app.windowIcon->rgba.data();
  return c;
}

// Builds the configuration on a thread of its own with an 8 MiB stack.
Context buildContextOnThread() {
  struct Job {
    Context context;
    std::string failure;
    bool ok = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    try {
      j->context = buildContext();
      j->ok = true;
    } catch (const std::exception& e) {
      j->failure = e.what();
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatalStart(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.ok) fatalStart("the generated configuration failed fatally during its creation: " + job.failure);
  return std::move(job.context);
}

void onSecondInstance(Application& app, std::vector<std::string> argv, std::string cwd) {
  // The folder of the second start resolves a relative score path it was given.
  if (auto* links = dynamic_cast<DeepLinkPlugin*>(findPlugin(app, "deep_link"))) links->handleArgs(argv, cwd);
  if (WebWindow* main = app.window("main")) {
    main->unminimize();
    main->show();
    main->focus();
  }
}

// A message on the instance socket that was not a second start's command line.
void logIgnoredInstanceMessage(const std::string& reason) {
  velmor::log_ipc_event("warn", "single_instance.message_ignored", "single_instance", {{"reason", reason}});
}

void setupApp(Application& app, std::unique_ptr<velmor::sync::TransportSnapshotThread>& snapshots) {
  velmor::init_log_dir(velmor::default_app_log_dir());
  const velmor::EngineMode& mode = velmor::resolve_engine_mode();
  velmor::append_init_log("engine mode: " + mode.mode + " (from " + mode.source + ")");

  velmor::sweep_stale_nodes(velmor::default_sweep_options());
  velmor::prepare_shm_root_dir();

  if (auto* links = dynamic_cast<DeepLinkPlugin*>(findPlugin(app, "deep_link"))) {
    std::string error;
    if (!links->registerAll(&error)) velmor::append_init_log("deep link register_all failed: " + error);
  }

  auto counter = std::make_shared<std::atomic<std::uint64_t>>(1);
  WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Velmor";
  main.width = 328;
  main.height = 215;
  main.resizable = false;
  main.visible = false;
  main.transparent = true;
  main.decorations = false;
  main.center = true;
  main.endsApplication = true;
  main.onNewWindow = [&app, counter](const NewWindowRequest& request) {
    return open_print_host_window(app, *counter, request);
  };
  std::string error;
  WebWindow* w = app.createWindow(main, &error);
  if (!w) throw std::runtime_error(error);
  // A velmor started to finish an update says it came up once its page has loaded.
  QObject::connect(w->page(), &QWebEnginePage::loadFinished, w, [](bool ok) {
    if (ok) reportUpdateUp();
  });
  w->show();
  if (auto* engine = app.state<EngineManager>()) {
    engine->set_replaced_listener([&app](const nlohmann::json& told) { app.emitAll("engine://replaced", told); });
    auto* watch = new QTimer(&app);
    QObject::connect(watch, &QTimer::timeout, &app, [engine] { engine->replace_if_ended(); });
    watch->start(kEngineWatchMs);
  }
  // Last: a failed start after it would tear the application down under the running reader.
  snapshots = start_transport_snapshot_reader(app);
}

// The loads, prints and scan jobs reach into the application and its engine manager
// from their own threads: they are asked to stop (a print waiting for the main
// thread is released with a failure, a scanner is ended) and waited for, before the
// engine is told to stop and long before either goes. False when one is still
// running after the wait.
bool stopTasks(Application& app) {
  auto* tasks = app.state<TaskThreads>();
  if (!tasks) return true;
  const std::size_t running = tasks->stop(kTaskExitWait);
  if (running == 0) return true;
  velmor::log_ipc_event("warn", "desktop.tasks.left_running", "desktop", {{"count", running}});
  return false;
}

}  // namespace

int appRun(int argc, char** argv) {
  registerAppScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("velmor"));

  // The snapshot reader calls into the application from its own thread. It is stopped
  // as soon as the event loop has ended, and declared after the application so that,
  // whatever the way out, it is gone before the application is.
  std::unique_ptr<Application> app;
  std::unique_ptr<velmor::sync::TransportSnapshotThread> snapshots;
  AppBuilder builder;
  builder.plugin(singleInstancePlugin(onSecondInstance, logIgnoredInstanceMessage));
  builder.manage(std::make_shared<ScanManager>());
  builder.manage(std::make_shared<EngineManager>());
  builder.manage(std::make_shared<PluginCategoryCache>());
  builder.manage(std::make_shared<PluginVendorCache>());
  builder.manage(std::make_shared<MidiSchedulePublisherState>());
  builder.manage(std::make_shared<TaskThreads>());
  builder.plugin(openerPlugin());
  builder.plugin(deepLinkPlugin());
  builder.plugin(dialogPlugin());
  builder.plugin(fileSystemPlugin());
  builder.plugin(storePlugin());
  builder.setup([&snapshots](Application& a) { setupApp(a, snapshots); });
  builder.plugin(processPlugin());
  builder.plugin(updaterPlugin());
  builder.plugin(catalogPlugin());
  builder.plugin(shortcutGuardPlugin(kBlockReload));
  builder.commandHandler(desktopCommandHandler);

  Context context = buildContextOnThread();
  if (context.windowIconRgba32) {
    QImage icon(context.windowIconRgba32, WindowIcon::kSize, WindowIcon::kSize, WindowIcon::kSize * 4,
                QImage::Format_RGBA8888);
    context.windowIcon = QIcon(QPixmap::fromImage(icon.copy()));
  }
  int code = 0;
  try {
    app = builder.build(std::move(context), &code);
  } catch (const std::exception& e) {
    fatalStart(std::string("error while running the application: ") + e.what());
  }
  if (!app) return code;
  // The web engine, which set the process's signal dispositions when it started, runs by now.
  std::string signalError;
  if (!(new SessionEnd(*app))->install(&signalError))
    velmor::append_init_log("session end: signals not handled: " + signalError);
  bool tasksEnded = true;
  code = app->run([&snapshots, &tasksEnded](Application& a, RunEvent event) {
    if (event != RunEvent::Exit) return;
    snapshots.reset();
    tasksEnded = stopTasks(a);
    // A task still running may hold the engine state lock or be about to use the engine.
    if (!tasksEnded) return;
    if (auto* engine = a.state<EngineManager>()) engine->stop_on_exit();
  });
  if (!tasksEnded) {
    // What that task holds must not be freed under it: the process ends here. The
    // engine ends with its closed input, a scanner with the kill its job sent it.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace VELMOR::APP
