#include "plugins/UiEventSources.h"

#include <algorithm>

namespace AUDIO_PROCESSING {

UiEventSources::Id UiEventSources::addFd(const void* owner, const void* key, int fd, Callback callback) {
  std::lock_guard lock(mutex_);
  const Id id = nextId_++;
  sources_.push_back(Source{id, owner, key, fd, {}, {}, std::move(callback)});
  return id;
}

UiEventSources::Id UiEventSources::addTimer(const void* owner, const void* key, std::chrono::milliseconds interval,
                                            Callback callback, Clock::time_point now) {
  // A zero interval would spin the loop; one millisecond is the shortest turn.
  interval = std::max(interval, std::chrono::milliseconds{1});
  std::lock_guard lock(mutex_);
  const Id id = nextId_++;
  sources_.push_back(Source{id, owner, key, -1, interval, now + interval, std::move(callback)});
  return id;
}

std::vector<UiEventSources::Source> UiEventSources::take(const std::function<bool(const Source&)>& which) {
  std::vector<Source> taken;
  std::lock_guard lock(mutex_);
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (which(*it)) {
      taken.push_back(std::move(*it));
      it = sources_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

bool UiEventSources::remove(const void* owner, const void* key) {
  // The callbacks go after the lock: what they hold (a plug-in's handler) may
  // unregister more of its sources as it is released.
  const std::vector<Source> taken = take([&](const Source& s) { return s.owner == owner && s.key == key; });
  return !taken.empty();
}

void UiEventSources::removeOwner(const void* owner) {
  const std::vector<Source> taken = take([&](const Source& s) { return s.owner == owner; });
}

bool UiEventSources::hasOwner(const void* owner) const {
  std::lock_guard lock(mutex_);
  return std::any_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.owner == owner; });
}

std::vector<UiEventSources::Watched> UiEventSources::watchedFds() const {
  std::lock_guard lock(mutex_);
  std::vector<Watched> out;
  for (const Source& s : sources_) {
    if (s.fd >= 0) out.push_back(Watched{s.id, s.fd});
  }
  return out;
}

int UiEventSources::msUntilNextTimer(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  int best = -1;
  for (const Source& s : sources_) {
    if (s.fd >= 0) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(s.due - now).count();
    const int ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

UiEventSources::Callback UiEventSources::callbackOf(Id id) const {
  std::lock_guard lock(mutex_);
  for (const Source& s : sources_) {
    if (s.id == id) return s.callback;
  }
  return {};
}

void UiEventSources::callFd(Id id) {
  // Called without the lock: the callback may edit the sources.
  if (Callback callback = callbackOf(id)) callback();
}

void UiEventSources::callAllFds() {
  for (const Watched& w : watchedFds()) callFd(w.id);
}

void UiEventSources::callDueTimers(Clock::time_point now) {
  std::vector<Id> due;
  {
    std::lock_guard lock(mutex_);
    for (Source& s : sources_) {
      if (s.fd >= 0 || s.due > now) continue;
      due.push_back(s.id);
      // The next turn counts from now: a late loop does not fire a burst.
      s.due = now + s.interval;
    }
  }
  for (Id id : due) callFd(id);
}

}  // namespace AUDIO_PROCESSING
