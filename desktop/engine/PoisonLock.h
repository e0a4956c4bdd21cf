#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace velmor {

// A mutex that breaks when a holder ends abnormally: when its guard is destroyed
// while an exception that was thrown after the lock was taken propagates through
// it. Whatever the holder guarded may then be half-changed, so a broken lock
// stays broken for the life of the process and every later take fails.
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard();

   private:
    friend class PoisonLock;
    Guard(PoisonLock& owner, std::unique_lock<std::mutex> lock);

    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptionsAtTake_;
  };

  // Waits for the lock; empty, with the lock released again, when it is broken.
  std::optional<Guard> take();
  bool broken() const { return broken_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
};

}  // namespace velmor
