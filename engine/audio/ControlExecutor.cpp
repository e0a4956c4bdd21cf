#include "ControlExecutor.h"

#include <exception>

#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace AUDIO_PROCESSING {
namespace {

constexpr const char* kSubject = "control.executor";

// Neither side polls while it waits: a thread that spins uses up its share of the processor,
// and on a busy machine the scheduler then runs it last, milliseconds late, when the task or
// the result comes; a thread woken from sleep is run at once.

void log(const char* level, const char* event, std::string_view payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, kSubject, payload);
}

}  // namespace

ControlExecutor::~ControlExecutor() { stop(); }

void ControlExecutor::Completion::set(IPC::CommandResult value) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    result = std::move(value);
    ready = true;
  }
  cv.notify_one();
}

bool ControlExecutor::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return true;
  stopping_ = false;
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
    return false;
  }
  threadId_ = thread_.get_id();
  running_ = true;
  return true;
}

void ControlExecutor::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  threadId_ = {};
}

std::size_t ControlExecutor::queuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool ControlExecutor::acceptsTasks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ && !stopping_;
}

IPC::CommandResult ControlExecutor::submit(Task task) {
  if (!task) return IPC::makeErrorResult("INVALID_ARGUMENT", "Control task is empty", "{}");
  log("info", "control.submit.start", "{}");
  auto completion = std::make_shared<Completion>();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ || stopping_) {
      log("error", "control.submit.fail", "{\"reason\":\"executor not running\"}");
      return IPC::makeErrorResult("BUSY", "Control executor is not running", "{}");
    }
    queue_.push_back(ControlTask{std::move(task), completion});
  }
  wake_.notify_one();
  IPC::CommandResult result;
  {
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->cv.wait(lock, [&] { return completion->ready; });
    result = std::move(completion->result);
  }
  log(result.ok ? "info" : "error", "control.submit.done", result.ok ? "{\"ok\":true}" : "{\"ok\":false}");
  return result;
}

IPC::CommandResult ControlExecutor::submitOrRunHere(Task task) {
  if (!task) return IPC::makeErrorResult("INVALID_ARGUMENT", "Control task is empty", "{}");
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Anything queued or running goes first: the task waits its turn on the control thread.
    if (!running_ || stopping_ || busy_ || !queue_.empty()) {
      lock.unlock();
      return submit(std::move(task));
    }
    busy_ = true;
  }
  log("info", "control.submit.start", "{}");
  IPC::CommandResult result = runTask(task);
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    queued = !queue_.empty();
  }
  // What was submitted meanwhile waits for the control thread.
  if (queued) wake_.notify_one();
  log(result.ok ? "info" : "error", "control.submit.done", result.ok ? "{\"ok\":true}" : "{\"ok\":false}");
  return result;
}

IPC::CommandResult ControlExecutor::runTask(Task& task) {
  // Should the task hang, the log's writer thread still puts this record in the file.
  log("info", "control.task.begin", "{}");
  try {
    IPC::CommandResult result = task();
    // Logged before the result is handed over: the submitter logs its own record next, and
    // two threads logging at once make one of them wait for the other, a sleep and a wake-up
    // in the middle of every request.
    log("info", "control.task.done", "{}");
    return result;
  } catch (const std::exception& e) {
    log("error", "control.task.exception", "{\"message\":\"" + IPC::escapeJson(e.what()) + "\"}");
    return IPC::makeErrorResult("INTERNAL", e.what(), "{}");
  } catch (...) {
    log("error", "control.task.exception", "{\"message\":\"Unhandled exception in control task\"}");
    return IPC::makeErrorResult("INTERNAL", "Unhandled exception in control task", "{}");
  }
}

void ControlExecutor::loop() {
  // COM has no counterpart here: drivers need no per-thread initialisation.
  for (;;) {
    ControlTask record;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A task that a submitter runs itself is finished before the next one starts.
      wake_.wait(lock, [this] { return (stopping_ && queue_.empty()) || (!queue_.empty() && !busy_); });
      if (queue_.empty()) break;
      record = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    IPC::CommandResult result = runTask(record.task);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    record.completion->set(std::move(result));
  }
}

}  // namespace AUDIO_PROCESSING
