/*
 * Checks the watchdog with times passed in instead of waited for, so gaps of an hour cost nothing.
 */
#include <gtest/gtest.h>

#include "ModuleWatchdog.h"

using SCANNER::ModuleWatchdog;
using namespace std::chrono_literals;

TEST(ModuleWatchdog, NamesOnlyAModuleThatStayedTooLong) {
  ModuleWatchdog watchdog;
  const auto t0 = ModuleWatchdog::Clock::now();
  EXPECT_EQ(watchdog.overdue(100ms, t0 + 1h), std::nullopt);  // nothing inspected yet
  watchdog.begin("/p/A.vst3", t0);
  // The limit itself is still allowed: 100 ms names nothing, 101 ms names the module.
  EXPECT_EQ(watchdog.overdue(100ms, t0 + 100ms), std::nullopt);
  EXPECT_EQ(watchdog.overdue(100ms, t0 + 101ms), "/p/A.vst3");
  watchdog.end();
  EXPECT_EQ(watchdog.overdue(100ms, t0 + 1h), std::nullopt);
  watchdog.begin("/p/B.vst3", t0 + 1h);  // the clock starts again for each module
  EXPECT_EQ(watchdog.overdue(100ms, t0 + 1h + 50ms), std::nullopt);
}
