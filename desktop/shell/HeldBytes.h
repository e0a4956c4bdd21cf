#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace VELMOR::SHELL {

// How much waits to be fetched at once, and for how long.
struct HeldBytesLimits {
  std::size_t maxReads = 32;
  std::size_t maxBytes = std::size_t{512} << 20;
  std::chrono::milliseconds lifetime{30000};
};

// File bytes a command has read, kept for the page to fetch once as binary (the asset
// scheme's held-bytes address) instead of as base64 text inside the bridge's JSON.
//
// A token is 128 bits from the kernel's random source, written as 32 lower-case hex
// digits: it is the only thing that names the bytes, so it must not be guessable. It is
// good for one take; bytes not taken within the lifetime are dropped. A hold that would
// go over either limit is refused, never paid for by dropping bytes another read is
// about to fetch. Qt-free and safe to call from any thread (commands hold on the worker
// pool, the scheme handler takes on the main thread).
class HeldBytes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit HeldBytes(HeldBytesLimits limits = {}, Clock clock = &std::chrono::steady_clock::now);

  // Keeps `bytes` and answers their token; throws std::runtime_error saying which limit
  // a refused hold would pass, or that no random bytes could be had.
  std::string hold(std::string bytes);
  // The bytes held under `token`, which is forgotten; nothing when the token is unknown,
  // already taken or expired.
  std::optional<std::string> take(std::string_view token);
  // Frees what has outlived the lifetime; holds and takes do it too, so this is only for
  // bytes nobody comes back for.
  void dropExpired();

  const HeldBytesLimits& limits() const { return limits_; }

  static constexpr std::size_t kTokenDigits = 32;

 private:
  struct Entry {
    std::string bytes;
    std::chrono::steady_clock::time_point heldAt;
  };
  void dropExpiredLocked(std::chrono::steady_clock::time_point now);

  const HeldBytesLimits limits_;
  const Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t heldBytes_ = 0;
};

}  // namespace VELMOR::SHELL
