#include "shell/HeldBytes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace VELMOR::SHELL {

namespace {

// 16 bytes of the kernel's random source as 32 hex digits. getrandom waits only until
// the pool is first seeded, long before a desktop session starts.
std::string newToken() {
  std::array<std::uint8_t, HeldBytes::kTokenDigits / 2> raw{};
  std::size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("no random bytes for a file token: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(HeldBytes::kTokenDigits);
  for (const std::uint8_t b : raw) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 15]);
  }
  return token;
}

}  // namespace

HeldBytes::HeldBytes(HeldBytesLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

void HeldBytes::dropExpiredLocked(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.heldAt >= limits_.lifetime) {
      heldBytes_ -= it->second.bytes.size();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string HeldBytes::hold(std::string bytes) {
  std::string token = newToken();
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  dropExpiredLocked(now);
  if (entries_.size() >= limits_.maxReads)
    throw std::runtime_error("too many file reads wait to be fetched (" + std::to_string(limits_.maxReads) +
                             " at most)");
  if (bytes.size() > limits_.maxBytes - heldBytes_)
    throw std::runtime_error("the file reads waiting to be fetched would hold more than " +
                             std::to_string(limits_.maxBytes) + " bytes");
  // Two equal draws of 128 bits do not happen; should the source ever repeat itself,
  // a second read must still not answer the first one's bytes.
  while (entries_.count(token) != 0) token = newToken();
  heldBytes_ += bytes.size();
  entries_.emplace(token, Entry{std::move(bytes), now});
  return token;
}

std::optional<std::string> HeldBytes::take(std::string_view token) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  dropExpiredLocked(now);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  std::string bytes = std::move(it->second.bytes);
  heldBytes_ -= bytes.size();
  entries_.erase(it);
  return bytes;
}

void HeldBytes::dropExpired() {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  dropExpiredLocked(now);
}

}  // namespace VELMOR::SHELL
