#include "app/DesktopCommands.h"

#include "app/ManagedState.h"
#include "commands/Dispatch.h"
#include "os/PrimaryButton.h"
#include "print/PrintWindow.h"
#include "shell/Application.h"

namespace VELMOR::APP {

namespace {

// What the commands reach through the application: its managed state and the
// few things only the shell can do.
velmor::commands::CommandServices services(SHELL::Application* app) {
  velmor::commands::CommandServices s;
  if (app) {
    s.engine = app->state<EngineManager>();
    s.scan = app->state<ScanManager>();
    s.vendors = app->state<PluginVendorCache>();
    s.categories = app->state<PluginCategoryCache>();
    s.publisher = app->state<MidiSchedulePublisherState>();
  }
  // The loads, prints and scan jobs run on the application's task threads, which the
  // exit stops and waits for before the application and its engine manager go.
  TaskThreads* tasks = app ? app->state<TaskThreads>() : nullptr;
  if (tasks) {
    s.spawn = [tasks](std::function<void()> task) { tasks->start(std::move(task)); };
    s.load_clock = velmor::commands::LoadClock::real(tasks->stop_token());
    s.scan_jobs.start_thread = [tasks](std::function<void()> body, std::string* error) {
      return tasks->start(std::move(body), error);
    };
    s.scan_jobs.stop = tasks->stop_token();
  }
  s.primary_mouse_pressed = VELMOR::OS::primaryButtonPressed;
  // Scan events go to every window straight from the job thread.
  s.scan_jobs.send_event = [app](const std::string& event, const SHELL::Json& payload) {
    if (app) app->emitAll(event, payload);
  };
  if (tasks) {
    s.print_pdf = [app, tasks](velmor::commands::CommandCall call) {
      // The body answers when the print has settled, or when the exit releases its wait.
      const auto answer = call.answer;
      auto print = [app, stop = tasks->stop_token(), call = std::move(call)]() mutable {
        save_alphatab_print_pdf(*app, std::move(call), stop);
      };
      std::string why;
      if (!tasks->start(std::move(print), &why)) answer(false, SHELL::Json("Failed to start printing: " + why));
    };
  }
  return s;
}

}  // namespace

bool desktopCommandHandler(SHELL::Invocation& inv) {
  if (!velmor::commands::is_desktop_command(inv.command)) return false;
  velmor::commands::CommandCall call;
  call.name = inv.command;
  // Raw bytes (or an array) as the whole argument carry no keyed values.
  call.bytes_payload = inv.args.is_binary() || inv.args.is_array();
  call.args = std::move(inv.args);
  call.answer = [reply = inv.reply](bool ok, SHELL::Json value) {
    if (ok) {
      reply->resolve(std::move(value));
    } else {
      reply->reject(std::move(value));
    }
  };
  static const velmor::commands::CommandServices shared = services(SHELL::Application::instance());
  return velmor::commands::dispatch(std::move(call), shared);
}

}  // namespace VELMOR::APP
