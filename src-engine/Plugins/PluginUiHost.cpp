#include "Plugins/PluginUiHost.h"

#include <future>

#include "IPC/Log.h"
#include "Plugins/HeldProcessor.h"
#include "Plugins/PluginUiThread.h"
#include "Plugins/UiErrorText.h"

namespace AUDIO_PROCESSING {

namespace {
constexpr const char* kOpenTimeoutText = "UI task timeout while opening plugin editor";
constexpr const char* kCloseTimeoutText = "UI task timeout while closing/stopping";
}  // namespace

PluginUiHost::PluginUiHost() : lastError_(std::make_shared<UiErrorText>()) {}

PluginUiHost::~PluginUiHost() { stop(); }

std::shared_ptr<PluginUiThread> PluginUiHost::thread() const {
  std::lock_guard lock(mutex_);
  return thread_;
}

bool PluginUiHost::start() {
  std::lock_guard lock(mutex_);
  if (thread_ && thread_->running()) return true;
  lastError_->set("");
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

// The wrappers make one round trip to the X server before they answer: the
// caller (or whoever it answers) then finds the windows as the task left them.
bool PluginUiHost::invokeBool(std::function<bool()> task) {
  auto ui = thread();
  if (!ui || !ui->running()) return false;
  // A task that waited for its own thread would only end with the time-out.
  if (ui->isUiThread()) return task();
  // The promise is shared with the task, which may end long after its caller gave up.
  auto promise = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = promise->get_future();
  const bool posted = ui->postTask([ui, task = std::move(task), promise] {
    const bool result = task();
    ui->editors().sync();
    promise->set_value(result);
  });
  if (!posted) return false;  // the thread has just ended
  if (answer.wait_for(taskTimeout_) != std::future_status::ready) {
    lastError_->timedOut(kOpenTimeoutText);
    return false;
  }
  return answer.get();
}

bool PluginUiHost::invokeVoid(std::function<void()> task) {
  auto ui = thread();
  if (!ui || !ui->running()) return false;
  if (ui->isUiThread()) {
    task();
    return true;
  }
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> answer = promise->get_future();
  const bool posted = ui->postTask([ui, task = std::move(task), promise] {
    task();
    ui->editors().sync();
    promise->set_value();
  });
  if (!posted) return false;
  if (answer.wait_for(taskTimeout_) != std::future_status::ready) {
    lastError_->timedOut(kCloseTimeoutText);
    return false;
  }
  return true;
}

void PluginUiHost::runOnUiThread(std::function<void()> task) {
  if (task) invokeVoid(std::move(task));
}

bool PluginUiHost::runOnUiThreadBool(std::function<bool()> task) {
  if (!task) return false;
  return invokeBool(std::move(task));
}

bool PluginUiHost::openEditor(Vst3Processor& processor, int x, int y, const std::string& title, int panelWidth,
                              int panelHeight, int* outWidth, int* outHeight) {
  auto ui = thread();
  if (!ui) return invokeBool({});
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
  const bool opened = invokeBool([ui, held = HeldProcessor(processor), request, size] {
    return ui->editors().open(*held, request, size->width, size->height);
  });
  if (opened) {
    if (outWidth != nullptr) *outWidth = size->width;
    if (outHeight != nullptr) *outHeight = size->height;
  }
  return opened;
}

bool PluginUiHost::focusEditorForProcessor(Vst3Processor& processor) {
  auto ui = thread();
  if (!ui) return false;
  return invokeBool([ui, held = HeldProcessor(processor)] { return ui->editors().focus(*held); });
}

void PluginUiHost::closeEditor() {
  auto ui = thread();
  if (ui) invokeVoid([ui] { ui->editors().closeAll(); });
}

void PluginUiHost::closeEditorForProcessor(Vst3Processor& processor) {
  auto ui = thread();
  if (ui) invokeVoid([ui, held = HeldProcessor(processor)] { ui->editors().closeFor(*held); });
}

void PluginUiHost::stop() {
  auto ui = thread();
  if (!ui || !ui->running()) {
    std::lock_guard lock(mutex_);
    if (uiThread_.joinable() && !(ui && ui->isUiThread())) uiThread_.join();
    thread_.reset();
    return;
  }
  const bool stopped = invokeVoid([ui] {
    ui->editors().closeAll();
    ui->requestQuit();
  });
  std::lock_guard lock(mutex_);
  if (!uiThread_.joinable()) return;
  if (ui->isUiThread()) return;  // a task cannot wait for its own thread to end
  // A thread that ended on its own meanwhile refused the stop task: it is joined all the same.
  if (stopped || !ui->running()) {
    uiThread_.join();
  } else {
    // Stuck in a plug-in: the thread keeps what it uses (it shares it) and
    // quits when the plug-in returns; the engine does not wait for that.
    ui->postTask([ui] { ui->requestQuit(); });
    uiThread_.detach();
    IPC::writeLogLine(IPC::LogChannel::engine, "warn", "plugin_ui.thread_detached", "plugin.ui",
                      "{\"reason\":\"UI thread did not stop in time\"}");
  }
  thread_.reset();
}

}  // namespace AUDIO_PROCESSING
