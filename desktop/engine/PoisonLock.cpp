#include "engine/PoisonLock.h"

#include <exception>

namespace velmor {

PoisonLock::Guard::Guard(PoisonLock& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptionsAtTake_(std::uncaught_exceptions()) {}

PoisonLock::Guard::Guard(Guard&& other) noexcept
    : owner_(other.owner_), lock_(std::move(other.lock_)), exceptionsAtTake_(other.exceptionsAtTake_) {}

PoisonLock::Guard::~Guard() {
  if (!lock_.owns_lock()) return;
  // More exceptions in flight than when the lock was taken: this holder is being
  // unwound by a failure of its own.
  if (std::uncaught_exceptions() > exceptionsAtTake_) owner_->broken_.store(true, std::memory_order_release);
  lock_.unlock();
}

std::optional<PoisonLock::Guard> PoisonLock::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (broken()) return std::nullopt;
  return Guard(*this, std::move(lock));
}

}  // namespace velmor
