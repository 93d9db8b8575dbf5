/*
 * Checks the real clocks only by order and sign, since their values vary, and the manual clock by
 * exact values.
 */
#include "VelmoriaPlatform/Dispatch/ManualClock.h"
#include "VelmoriaPlatform/Dispatch/SystemClock.h"

#include <gtest/gtest.h>

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

TEST(ClockTests, SystemClocksMoveForwardAndBoottimeIsNeverBehind) {
  auto clock = SystemClock::shared();
  auto uptime = clock->uptime();
  auto continuous = clock->continuous();
  EXPECT_GT(uptime, 0ns);
  // Uptime was read first, so the later continuous reading should not be lower; the comparison
  // still allows 1 ms of slack.
  EXPECT_GE(continuous + 1ms, uptime);  // boot time counts sleep as well
  EXPECT_GE(clock->uptime(), uptime);
  EXPECT_GE(clock->continuous(), continuous);
}

TEST(ClockTests, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(10s);
  EXPECT_EQ(clock.uptime(), 10s);
  EXPECT_EQ(clock.continuous(), 10s);
  clock.advance(1500ms);
  EXPECT_EQ(clock.uptime(), 11500ms);
  EXPECT_EQ(clock.continuous(), 11500ms);
  clock.sleep(60s);  // asleep: the uptime clock stands still
  EXPECT_EQ(clock.uptime(), 11500ms);
  // 10 s at the start plus 1.5 s awake plus 60 s asleep makes 71.5 s.
  EXPECT_EQ(clock.continuous(), 71500ms);
}

}  // namespace
}  // namespace velmoria::platform
