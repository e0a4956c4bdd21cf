#include "ControlExecutor.h"

#include <chrono>
#include <exception>

#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace AUDIO_PROCESSING {
namespace {

constexpr const char* kSubject = "control.executor";

// Commands come in bursts and each submitter waits for its result: both sides
// poll for this long before they sleep, which spares a thread wake-up per hop.
constexpr auto kSpin = std::chrono::microseconds(200);

template <typename Ready>
void spinUntil(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

void log(const char* level, const char* event, const std::string& payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, kSubject, payload);
}

}  // namespace

ControlExecutor::~ControlExecutor() { stop(); }

void ControlExecutor::Completion::set(IPC::CommandResult value) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    result = std::move(value);
    ready.store(true, std::memory_order_release);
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
    queued_.store(queue_.size(), std::memory_order_release);
  }
  wake_.notify_one();
  spinUntil([&] { return completion->ready.load(std::memory_order_acquire); });
  IPC::CommandResult result;
  {
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->cv.wait(lock, [&] { return completion->ready.load(std::memory_order_acquire); });
    result = std::move(completion->result);
  }
  log(result.ok ? "info" : "error", "control.submit.done", result.ok ? "{\"ok\":true}" : "{\"ok\":false}");
  return result;
}

void ControlExecutor::loop() {
  // COM has no counterpart here: drivers need no per-thread initialisation.
  for (;;) {
    ControlTask record;
    spinUntil([this] { return queued_.load(std::memory_order_acquire) > 0; });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      record = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_release);
    }
    log("info", "control.task.begin", "{}");
    try {
      record.completion->set(record.task());
      log("info", "control.task.done", "{}");
    } catch (const std::exception& e) {
      log("error", "control.task.exception", "{\"message\":\"" + IPC::escapeJson(e.what()) + "\"}");
      record.completion->set(IPC::makeErrorResult("INTERNAL", e.what(), "{}"));
    } catch (...) {
      log("error", "control.task.exception", "{\"message\":\"Unhandled exception in control task\"}");
      record.completion->set(IPC::makeErrorResult("INTERNAL", "Unhandled exception in control task", "{}"));
    }
  }
}

}  // namespace AUDIO_PROCESSING
