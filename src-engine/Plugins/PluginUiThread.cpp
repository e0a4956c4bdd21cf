#include "Plugins/PluginUiThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

bool PluginUiThread::postTask(Task task) {
  {
    std::lock_guard lock(taskMutex_);
    // A task that came too late would never run and its caller would wait out the time-out.
    if (closed_) return false;
    tasks_.push_back(std::move(task));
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

std::deque<PluginUiThread::Task> PluginUiThread::takeTasks() {
  std::deque<Task> taken;
  std::lock_guard lock(taskMutex_);
  taken.swap(tasks_);
  return taken;
}

void PluginUiThread::runTasks() {
  // Tasks posted while these run wait for the next turn of the loop.
  std::deque<Task> tasks = takeTasks();
  while (!tasks.empty()) {
    // Each task is freed as soon as it has run: what it holds (a processor whose
    // caller gave up on it) goes before the next task starts.
    Task task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
}

void PluginUiThread::runLoop() {
  std::vector<pollfd> fds;
  std::vector<UiEventSources::Watched> watched;
  while (!quit_) {
    // Xlib may already hold events it read while a task talked to the server.
    editors_.handleEvents();
    if (quit_) break;
    watched = sources_->watchedFds();
    fds.clear();
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    const int xfd = editors_.fd();
    if (xfd >= 0) fds.push_back(pollfd{xfd, POLLIN, 0});
    const std::size_t firstWatched = fds.size();
    for (const auto& w : watched) fds.push_back(pollfd{w.fd, POLLIN, 0});

    const int timeout = sources_->msUntilNextTimer(UiEventSources::Clock::now());
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
      runTasks();
    }
    if (ready > 0) {
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if ((fds[firstWatched + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) sources_->callFd(watched[i].id);
      }
    }
    sources_->callDueTimers(UiEventSources::Clock::now());
  }
}

bool PluginUiThread::resizeEditorHost(std::uintptr_t host, int width, int height) {
  return editors_.resizeHost(host, width, height);
}

bool PluginUiThread::resizeEditorFrame(std::uintptr_t host, int width, int height) {
  return editors_.resizeFrame(host, width, height);
}

}  // namespace AUDIO_PROCESSING
