#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace AUDIO_PROCESSING {

// Single-producer single-consumer ring of N slots (a power of two) that keeps one
// slot free: full when write + 1 equals read. The write and read indices sit on
// cache lines of their own. The producer writes the entry, then publishes the
// write index with release order; the consumer loads it with acquire order.
template <typename T, std::size_t N>
class SpscRing {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "ring size must be a power of two");

 public:
  static constexpr std::size_t kMask = N - 1;

  bool full() const {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    return ((w + 1) & kMask) == read_.load(std::memory_order_acquire);
  }
  bool empty() const { return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire); }
  // Producer side: entries that can be pushed now; only grows until the producer pushes.
  std::size_t freeSlots() const {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    return static_cast<std::size_t>((read_.load(std::memory_order_acquire) - w - 1) & kMask);
  }

  // Producer side. False, with the ring unchanged, when it is full.
  bool tryPush(const T& entry) {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    const std::uint64_t next = (w + 1) & kMask;
    if (next == read_.load(std::memory_order_acquire)) return false;
    slots_[w] = entry;
    write_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side. False when the ring is empty.
  bool tryPop(T& out) {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    out = slots_[r];
    read_.store((r + 1) & kMask, std::memory_order_release);
    return true;
  }

  // Consumer side: the oldest entry without taking it out.
  bool peek(T& out) const {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    out = slots_[r];
    return true;
  }
  // Consumer side: drops the oldest entry (after a successful peek).
  void dropFront() {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    read_.store((r + 1) & kMask, std::memory_order_release);
  }

  std::uint64_t writeIndex() const { return write_.load(std::memory_order_relaxed); }
  std::uint64_t readIndex() const { return read_.load(std::memory_order_relaxed); }

 private:
  std::array<T, N> slots_{};
  alignas(64) std::atomic<std::uint64_t> write_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  char pad_[64 - sizeof(std::atomic<std::uint64_t>)] = {};
};

// A trivially copyable value published under a sequence lock: the writer makes
// the counter odd while it writes; a reader retries until it saw the same even
// counter before and after its copy. The value is stored as relaxed atomic
// words so that concurrent copies are well defined. One writer at a time.
template <typename T>
class SeqLocked {
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;

 public:
  void store(const T& value) {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, &value, sizeof(T));
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_release);
  }

  void load(T& out) const {
    std::uint64_t words[kWords];
    for (;;) {
      const std::uint64_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1u) continue;
      for (std::size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) break;
    }
    std::memcpy(&out, words, sizeof(T));
  }

  std::uint64_t sequence() const { return sequence_.load(std::memory_order_acquire); }

 private:
  alignas(64) std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::uint64_t> words_[kWords] = {};
};

}  // namespace AUDIO_PROCESSING
