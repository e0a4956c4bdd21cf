#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ipc/CommandResult.h"

namespace AUDIO_PROCESSING {

// The engine's control thread: runs submitted tasks one after another in
// submission order; each submitter blocks until its task has run.
class ControlExecutor {
 public:
  using Task = std::function<IPC::CommandResult()>;

  ControlExecutor() = default;
  ~ControlExecutor();
  ControlExecutor(const ControlExecutor&) = delete;
  ControlExecutor& operator=(const ControlExecutor&) = delete;

  bool start();
  // Runs the tasks already queued, then ends the thread.
  void stop();
  // Must not be called from the control thread itself.
  IPC::CommandResult submit(Task task);
  // As submit, but when no task runs or waits the task runs at once on the
  // calling thread, which holds the executor meanwhile: tasks still run one at a
  // time in submission order, and the hand-over to the control thread and back
  // (two wake-ups, on a loaded machine the larger part of a request) is saved.
  // For callers whose tasks need no particular thread.
  IPC::CommandResult submitOrRunHere(Task task);

  bool isControlThread() const { return std::this_thread::get_id() == threadId_; }
  // Tasks waiting behind the one that runs.
  std::size_t queuedCount() const;
  // False from the moment a stop begins.
  bool acceptsTasks();

 private:
  // Hands one task's result back to its submitter, which sleeps on the condition
  // variable until `ready` is set.
  struct Completion {
    bool ready = false;
    std::mutex mutex;
    std::condition_variable cv;
    IPC::CommandResult result;
    void set(IPC::CommandResult value);
  };
  struct ControlTask {
    Task task;
    std::shared_ptr<Completion> completion;
  };

  void loop();
  // Runs one task with its log records; an exception becomes an INTERNAL error.
  static IPC::CommandResult runTask(Task& task);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ControlTask> queue_;
  std::thread thread_;
  std::thread::id threadId_;
  bool running_ = false;
  bool stopping_ = false;
  // A task runs (on the control thread or on a submitter): no other may start.
  bool busy_ = false;
};

}  // namespace AUDIO_PROCESSING
