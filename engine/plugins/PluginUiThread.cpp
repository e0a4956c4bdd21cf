#include "plugins/PluginUiThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "plugins/PluginCallGuard.h"

namespace AUDIO_PROCESSING {

PluginUiThread::PluginUiThread(std::shared_ptr<UiErrorText> lastError)
    : lastError_(std::move(lastError)), editors_(*sources_, *lastError_) {}

PluginUiThread::~PluginUiThread() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PluginUiThread::threadMain(std::shared_ptr<PluginUiThread> self, std::promise<bool> ready) {
  self->threadId_ = std::this_thread::get_id();
  self->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (self->wakeFd_ < 0) {
    self->lastError_->set("eventfd failed, errno=" + std::to_string(errno));
    self->threadId_ = std::thread::id{};
    ready.set_value(false);
    return;
  }
  PluginUiContext::setCurrent(self.get());
  // Without a display the thread still runs: loads need no window.
  self->editors_.connect();
  self->running_ = true;
  ready.set_value(true);
  self->runLoop();
  self->drainAndClose();
  self->editors_.disconnect();
  PluginUiContext::setCurrent(nullptr);
  self->threadId_ = std::thread::id{};
  self->running_ = false;
}

bool PluginUiThread::postTask(Task task, std::string label) {
  {
    std::lock_guard lock(taskMutex_);
    // A task that came too late would never run and its caller would wait out the time-out.
    if (closed_) return false;
    tasks_.push_back(Labelled{std::move(task), std::move(label)});
  }
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
  return true;
}

void PluginUiThread::drainAndClose() {
  for (;;) {
    {
      std::lock_guard lock(taskMutex_);
      if (tasks_.empty()) {
        closed_ = true;
        return;
      }
    }
    runTasks();
  }
}

std::deque<PluginUiThread::Labelled> PluginUiThread::takeTasks() {
  std::deque<Labelled> taken;
  std::lock_guard lock(taskMutex_);
  taken.swap(tasks_);
  return taken;
}

std::optional<std::string> PluginUiThread::markOverrun() {
  std::lock_guard lock(stateMutex_);
  if (!taskRunning_) return std::nullopt;
  if (!overran_) {
    overran_ = true;
    IPC::writeLogLine(IPC::LogChannel::engine, "warn", "plugin_ui.thread.stuck", "plugin.ui",
                      "{\"plugin\":\"" + IPC::escapeJson(runningLabel_) + "\"}");
  }
  return runningLabel_;
}

std::optional<std::string> PluginUiThread::stuckIn() const {
  std::lock_guard lock(stateMutex_);
  if (!overran_) return std::nullopt;
  return runningLabel_;
}

void PluginUiThread::beginBusy(const std::string& label) {
  std::lock_guard lock(stateMutex_);
  taskRunning_ = true;
  overran_ = false;
  runningLabel_ = label;
}

void PluginUiThread::endBusy() {
  std::lock_guard lock(stateMutex_);
  if (!taskRunning_) return;
  if (overran_) {
    IPC::writeLogLine(IPC::LogChannel::engine, "info", "plugin_ui.thread.recovered", "plugin.ui",
                      "{\"plugin\":\"" + IPC::escapeJson(runningLabel_) + "\"}");
  }
  taskRunning_ = false;
  overran_ = false;
  runningLabel_.clear();
}

void PluginUiThread::runOne(Labelled& task) {
  beginBusy(task.label);
  // No exception may end the thread; the tasks guard their own plug-in calls,
  // this only catches what slipped through.
  std::string thrown;
  if (!callIntoPlugin(task.run, thrown)) {
    IPC::writeLogLine(
        IPC::LogChannel::engine, "error", "plugin_ui.task.threw", "plugin.ui",
        "{\"plugin\":\"" + IPC::escapeJson(task.label) + "\",\"what\":\"" + IPC::escapeJson(thrown) + "\"}");
  }
  endBusy();
}

void PluginUiThread::dispatchEvents(const std::function<void()>& dispatch) {
  // Window events, timers and descriptors reach plug-in code too (an editor's
  // flush, a plug-in's own timer): a call that hangs there makes the thread
  // stuck like a task does, and one that throws must not end it.
  beginBusy("");
  std::string thrown;
  if (!callIntoPlugin(dispatch, thrown)) {
    IPC::writeLogLine(IPC::LogChannel::engine, "error", "plugin_ui.event.threw", "plugin.ui",
                      "{\"what\":\"" + IPC::escapeJson(thrown) + "\"}");
  }
  endBusy();
}

void PluginUiThread::runTasks() {
  // Tasks posted while these run wait for the next turn of the loop.
  std::deque<Labelled> tasks = takeTasks();
  while (!tasks.empty()) {
    // Each task is freed as soon as it has run: what it holds (a processor whose
    // caller gave up on it) goes before the next task starts.
    Labelled task = std::move(tasks.front());
    tasks.pop_front();
    runOne(task);
  }
}

void PluginUiThread::runLoop() {
  std::vector<pollfd> fds;
  std::vector<UiEventSources::Watched> watched;
  while (!quit_) {
    // Xlib may already hold events it read while a task talked to the server.
    dispatchEvents([this] { editors_.handleEvents(); });
    if (quit_) break;
    watched = sources_->watchedFds();
    fds.clear();
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    const int xfd = editors_.fd();
    if (xfd >= 0) fds.push_back(pollfd{xfd, POLLIN, 0});
    for (const auto& w : watched) fds.push_back(pollfd{w.fd, POLLIN, 0});

    const int timeout = sources_->msUntilNextTimer(UiEventSources::Clock::now());
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
      runTasks();
    }
    dispatchEvents([this] {
      // Every handler after every round, whatever poll said of its descriptor: an
      // X connection may already hold the events a plug-in waits for (VSTGUI's
      // does while it draws), and poll sees only what is still in the socket.
      // Those the round's tasks registered are called too.
      sources_->callAllFds();
      sources_->callDueTimers(UiEventSources::Clock::now());
    });
  }
}

bool PluginUiThread::resizeEditorHost(std::uintptr_t host, int width, int height) {
  return editors_.resizeHost(host, width, height);
}

bool PluginUiThread::resizeEditorFrame(std::uintptr_t host, int width, int height) {
  return editors_.resizeFrame(host, width, height);
}

}  // namespace AUDIO_PROCESSING
