#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace AUDIO_PROCESSING {

// The file descriptors and timers the plug-in UI thread's loop waits on
// besides its own: those plug-ins register through their run loop and the
// editor windows' timers. Each source belongs to an owner and a key, so one
// plug-in's sources can be dropped together. A callback may add or remove
// sources, its own included; a source removed before its turn is not called.
// A callback is freed outside the lock, so what it holds may call back in as it goes.
class UiEventSources {
 public:
  using Clock = std::chrono::steady_clock;
  using Callback = std::function<void()>;
  using Id = std::uint64_t;

  struct Watched {
    Id id;
    int fd;
  };

  Id addFd(const void* owner, const void* key, int fd, Callback callback);
  Id addTimer(const void* owner, const void* key, std::chrono::milliseconds interval, Callback callback,
              Clock::time_point now = Clock::now());
  // Removes every source of `owner` under `key`; false when there was none.
  bool remove(const void* owner, const void* key);
  void removeOwner(const void* owner);
  bool hasOwner(const void* owner) const;

  std::vector<Watched> watchedFds() const;
  // Milliseconds until the next timer is due (0 when one is overdue), -1 without timers.
  int msUntilNextTimer(Clock::time_point now) const;
  // Calls the source `id` when it is still there.
  void callFd(Id id);
  // Calls every watched descriptor's callback once, ready or not: a toolkit may
  // hold events its connection has already read, which no poll reports.
  void callAllFds();
  // Calls every timer due at `now`, each once, and schedules its next turn.
  void callDueTimers(Clock::time_point now);

 private:
  struct Source {
    Id id;
    const void* owner;
    const void* key;
    int fd;  // -1 for a timer
    std::chrono::milliseconds interval;
    Clock::time_point due;
    Callback callback;
  };
  Callback callbackOf(Id id) const;
  // Takes the matching sources out; the caller frees them without the lock.
  std::vector<Source> take(const std::function<bool(const Source&)>& which);

  mutable std::mutex mutex_;
  std::vector<Source> sources_;
  Id nextId_ = 1;
};

}  // namespace AUDIO_PROCESSING
