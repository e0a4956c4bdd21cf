#include "plugins/PluginUiHost.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <optional>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "plugins/HeldProcessor.h"
#include "plugins/PluginCallGuard.h"
#include "plugins/PluginUiThread.h"
#include "plugins/UiErrorText.h"

namespace AUDIO_PROCESSING {

using Clock = std::chrono::steady_clock;

// Where the UI thread reports its tasks' answers and the waiting callers look
// for them. Shared with every posted task: one that ends after its caller (and
// even the host) has gone still finds it.
struct PluginUiHost::WaitBoard {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Clock::time_point> shutdownDeadline;  // guarded by mutex
};

namespace {

struct Answer {
  bool done = false;  // guarded by the board's mutex
  bool value = false;
};

}  // namespace

PluginUiHost::PluginUiHost() : lastError_(std::make_shared<UiErrorText>()), board_(std::make_shared<WaitBoard>()) {}

PluginUiHost::~PluginUiHost() { stop(); }

std::shared_ptr<PluginUiThread> PluginUiHost::thread() const {
  std::lock_guard lock(mutex_);
  return thread_;
}

bool PluginUiHost::start() {
  std::lock_guard lock(mutex_);
  if (thread_ && thread_->running()) return true;
  lastError_->set("");
  {
    std::lock_guard boardLock(board_->mutex);
    board_->shutdownDeadline.reset();
  }
  auto ui = std::make_shared<PluginUiThread>(lastError_);
  std::promise<bool> ready;
  std::future<bool> answer = ready.get_future();
  try {
    uiThread_ = std::thread(&PluginUiThread::threadMain, ui, std::move(ready));
  } catch (const std::system_error& e) {
    lastError_->set(std::string("UI thread could not start: ") + e.what());
    return false;
  }
  if (!answer.get()) {
    uiThread_.join();
    return false;
  }
  thread_ = std::move(ui);
  return true;
}

bool PluginUiHost::isRunning() const {
  auto ui = thread();
  return ui && ui->running();
}

bool PluginUiHost::isUiThread() const {
  auto ui = thread();
  return ui && ui->isUiThread();
}

std::string PluginUiHost::lastError() const { return lastError_->get(); }

std::optional<std::string> PluginUiHost::stuckIn() const {
  auto ui = thread();
  return ui ? ui->stuckIn() : std::nullopt;
}

void PluginUiHost::beginShutdown(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(board_->mutex);
    board_->shutdownDeadline = Clock::now() + grace;
  }
  board_->answered.notify_all();
}

// The wrappers make one round trip to the X server before they answer: the
// caller (or whoever it answers) then finds the windows as the task left them.
bool PluginUiHost::invoke(std::function<bool()> task, const std::string& label, const char* timeoutText, bool& answer,
                          std::string* whyNot, std::chrono::milliseconds limit) {
  auto ui = thread();
  if (!ui || !ui->running()) {
    if (whyNot != nullptr) *whyNot = "Plugin UI thread is not running";
    return false;
  }
  // A task that waited for its own thread would only end with the time-out.
  if (ui->isUiThread()) {
    answer = task();
    return true;
  }
  // The thread is still inside a call that outlasted its waiter: later work
  // would only wait out its own time-out behind it.
  if (const std::optional<std::string> stuck = ui->stuckIn()) {
    const std::string text = uiThreadStuckText(*stuck);
    lastError_->set(text);
    if (whyNot != nullptr) *whyNot = text;
    return false;
  }
  auto board = board_;
  auto result = std::make_shared<Answer>();
  const bool posted = ui->postTask(
      [ui, board, result, task = std::move(task)] {
        bool value = false;
        std::string thrown;
        if (!callIntoPlugin([&] { value = task(); }, thrown)) {
          ui->lastError().set("Plugin threw an exception on the plug-in UI thread: " + thrown);
        }
        ui->editors().sync();
        ui->endBusy();
        {
          std::lock_guard lock(board->mutex);
          result->done = true;
          result->value = value;
        }
        board->answered.notify_all();
      },
      label);
  if (!posted) {  // the thread has just ended
    if (whyNot != nullptr) *whyNot = "Plugin UI thread is not running";
    return false;
  }
  const Clock::time_point own = Clock::now() + limit;
  std::unique_lock lock(board->mutex);
  for (;;) {
    if (result->done) {
      answer = result->value;
      return true;
    }
    const Clock::time_point until = board->shutdownDeadline ? std::min(own, *board->shutdownDeadline) : own;
    if (Clock::now() >= until) break;
    board->answered.wait_until(lock, until);
  }
  lock.unlock();
  // Not answered in time: whatever runs on the thread now has overrun, and the
  // thread counts as stuck in it until it returns. The task itself stays queued
  // or running and answers into the board when it ends.
  ui->markOverrun();
  lastError_->timedOut(timeoutText);
  if (whyNot != nullptr) *whyNot = lastError_->get();
  return false;
}

bool PluginUiHost::invokeBool(std::function<bool()> task, const std::string& label, std::string* whyNot) {
  bool answer = false;
  if (!invoke(std::move(task), label, kUiOpenTimeoutText, answer, whyNot, taskTimeout_.load())) return false;
  if (whyNot != nullptr) whyNot->clear();
  return answer;
}

bool PluginUiHost::invokeVoid(std::function<void()> task, const std::string& label, std::string* whyNot) {
  bool answer = false;
  return invoke(
      [task = std::move(task)] {
        task();
        return true;
      },
      label, kUiCloseTimeoutText, answer, whyNot, taskTimeout_.load());
}

void PluginUiHost::runOnUiThread(std::function<void()> task, const std::string& label) {
  if (task) invokeVoid(std::move(task), label);
}

bool PluginUiHost::runOnUiThreadBool(std::function<bool()> task, const std::string& label, std::string* whyNot) {
  if (!task) return false;
  return invokeBool(std::move(task), label, whyNot);
}

bool PluginUiHost::openEditor(Vst3Processor& processor, int x, int y, const std::string& title, int panelWidth,
                              int panelHeight, int* outWidth, int* outHeight) {
  auto ui = thread();
  if (!ui) return invokeBool({}, processor.label());
  // The size lands in storage the task shares: a caller that timed out has
  // gone, and its outputs with it.
  struct Size {
    int width = 0;
    int height = 0;
  };
  auto size = std::make_shared<Size>();
  if (outWidth != nullptr) size->width = *outWidth;
  if (outHeight != nullptr) size->height = *outHeight;
  PluginEditorWindows::OpenRequest request{x, y, title, panelWidth, panelHeight};
  const bool opened = invokeBool([ui, held = HeldProcessor(processor), request,
                                  size] { return ui->editors().open(*held, request, size->width, size->height); },
                                 processor.label());
  if (opened) {
    if (outWidth != nullptr) *outWidth = size->width;
    if (outHeight != nullptr) *outHeight = size->height;
  }
  return opened;
}

bool PluginUiHost::focusEditorForProcessor(Vst3Processor& processor, std::string* whyNot) {
  auto ui = thread();
  if (!ui) {
    if (whyNot != nullptr) *whyNot = "Plugin UI thread is not running";
    return false;
  }
  return invokeBool([ui, held = HeldProcessor(processor)] { return ui->editors().focus(*held); }, processor.label(),
                    whyNot);
}

bool PluginUiHost::closeEditor() {
  auto ui = thread();
  if (!ui) return true;
  return invokeVoid([ui] { ui->editors().closeAll(); }, "");
}

bool PluginUiHost::closeEditorForProcessor(Vst3Processor& processor) {
  auto ui = thread();
  if (!ui) return true;
  return invokeVoid([ui, held = HeldProcessor(processor)] { ui->editors().closeFor(*held); }, processor.label());
}

void PluginUiHost::stop() {
  auto ui = thread();
  if (!ui || !ui->running()) {
    std::lock_guard lock(mutex_);
    if (uiThread_.joinable() && !(ui && ui->isUiThread())) uiThread_.join();
    thread_.reset();
    return;
  }
  // A thread known to be stuck gets no stop task: it would only wait behind the call.
  bool stopped = false;
  if (!ui->stuckIn()) {
    bool answer = false;
    stopped = invoke(
        [ui] {
          ui->editors().closeAll();
          ui->requestQuit();
          return true;
        },
        "", kUiCloseTimeoutText, answer, nullptr, std::min(taskTimeout_.load(), kUiStopWait));
  }
  std::lock_guard lock(mutex_);
  if (!uiThread_.joinable()) return;
  if (ui->isUiThread()) return;  // a task cannot wait for its own thread to end
  // A thread that ended on its own meanwhile refused the stop task: it is joined all the same.
  if (stopped || !ui->running()) {
    uiThread_.join();
  } else {
    // Stuck in a plug-in: the thread keeps what it uses (it shares it) and
    // quits when the plug-in returns; the engine does not wait for that.
    const std::optional<std::string> stuck = ui->markOverrun();
    ui->postTask([ui] { ui->requestQuit(); });
    uiThread_.detach();
    leftBehind_ = true;
    IPC::writeLogLine(
        IPC::LogChannel::engine, "warn", "plugin_ui.thread_detached", "plugin.ui",
        "{\"reason\":\"UI thread did not stop in time\",\"plugin\":\"" + IPC::escapeJson(stuck.value_or("")) + "\"}");
  }
  thread_.reset();
}

}  // namespace AUDIO_PROCESSING
