#include "shell/HeldBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using VELMOR::SHELL::HeldBytes;
using VELMOR::SHELL::HeldBytesLimits;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  HeldBytes::Clock source() {
    return [this] { return now; };
  }
};

bool refused(HeldBytes& held, std::string bytes) {
  try {
    held.hold(std::move(bytes));
    return false;
  } catch (const std::runtime_error&) {
    return true;
  }
}

TEST(HeldBytes, HandsBytesOverOnceAndOnlyForTheirToken) {
  HeldBytes held;
  const std::string bytes("\0\x01\xff score", 9);
  const std::string token = held.hold(bytes);
  const std::string empty = held.hold("");

  EXPECT_FALSE(held.take("")) << "no token";
  EXPECT_FALSE(held.take(token.substr(0, 31))) << "a prefix of a token";
  EXPECT_FALSE(held.take(token + "0")) << "a token with more digits";
  EXPECT_EQ(held.take(token), bytes);
  EXPECT_FALSE(held.take(token)) << "a token already taken";
  EXPECT_EQ(held.take(empty), std::string()) << "an empty file is bytes too";
  EXPECT_FALSE(held.take(empty));
}

TEST(HeldBytes, DropsWhatIsNotTakenWithinTheLifetime) {
  TestClock clock;
  HeldBytes held({.maxReads = 2, .maxBytes = 100, .lifetime = 30s}, clock.source());
  const std::string early = held.hold("early");
  clock.now += 10s;
  const std::string late = held.hold("late");

  clock.now += 20s - 1ms;
  EXPECT_EQ(held.take(early), "early") << "one millisecond before its lifetime ends";
  const std::string again = held.hold("again");
  clock.now += 10s + 1ms;
  EXPECT_FALSE(held.take(late)) << "thirty seconds after it was held";

  // Expired bytes count against neither limit, and dropExpired frees them with no take.
  clock.now += 30s;
  held.dropExpired();
  EXPECT_FALSE(held.take(again));
  EXPECT_NO_THROW(held.hold(std::string(60, 'a')));
  EXPECT_NO_THROW(held.hold(std::string(40, 'b')));
}

TEST(HeldBytes, RefusesAHoldOverEitherLimitAndKeepsWhatItHolds) {
  struct Case {
    const char* name;
    HeldBytesLimits limits;
    std::vector<std::size_t> held;
    std::size_t next;
    bool refused;
  };
  const Case cases[] = {
      {"the last read allowed", {.maxReads = 3, .maxBytes = 100}, {1, 1}, 1, false},
      {"one read too many", {.maxReads = 3, .maxBytes = 100}, {1, 1, 1}, 0, true},
      {"bytes up to the limit", {.maxReads = 32, .maxBytes = 10}, {6}, 4, false},
      {"one byte over the limit", {.maxReads = 32, .maxBytes = 10}, {6}, 5, true},
      {"one file over the limit", {.maxReads = 32, .maxBytes = 10}, {}, 11, true},
      {"the shipped count", {}, std::vector<std::size_t>(32, 1), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldBytes held(c.limits);
    std::vector<std::string> tokens;
    for (std::size_t size : c.held) tokens.push_back(held.hold(std::string(size, 'x')));
    EXPECT_EQ(refused(held, std::string(c.next, 'y')), c.refused);
    if (!c.refused) continue;
    // The refusal dropped nothing, and a take makes room again.
    for (std::size_t i = 0; i < tokens.size(); ++i)
      EXPECT_EQ(held.take(tokens[i]).value_or("<gone>").size(), c.held[i]);
    if (c.next <= c.limits.maxBytes) {
      EXPECT_FALSE(refused(held, std::string(c.next, 'y')));
    }
  }
}

TEST(HeldBytes, TokensAreDistinctAndUseAllTheirDigits) {
  constexpr std::size_t kCount = 2000;
  HeldBytes held({.maxReads = kCount, .maxBytes = kCount});
  std::set<std::string> tokens;
  std::vector<std::set<char>> digitsAt(HeldBytes::kTokenDigits);
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string token = held.hold("x");
    ASSERT_EQ(token.size(), HeldBytes::kTokenDigits) << token;
    ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    tokens.insert(token);
    for (std::size_t p = 0; p < token.size(); ++p) digitsAt[p].insert(token[p]);
  }
  EXPECT_EQ(tokens.size(), kCount);
  // Every position takes every digit: a counter, a time stamp or fewer random bits leave
  // whole positions fixed or narrow. (A fair source misses a digit at any of the 32
  // positions in 2000 draws with a chance of about 10^-54.)
  for (std::size_t p = 0; p < digitsAt.size(); ++p) EXPECT_EQ(digitsAt[p].size(), 16u) << "position " << p;
}

TEST(HeldBytes, HoldsAndTakesFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  HeldBytes held({.maxReads = kThreads, .maxBytes = std::size_t{kThreads} * 64});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string bytes = std::to_string(t) + ":" + std::to_string(r);
        const std::string token = held.hold(bytes);
        if (held.take(token) != bytes || held.take(token)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Everything was handed back: the whole count is free again.
  for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(refused(held, std::string(64, 'z')));
}

}  // namespace
