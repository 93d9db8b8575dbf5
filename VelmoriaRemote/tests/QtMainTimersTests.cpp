// Main-thread timers in Qt's event loop, on the boot-time clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <time.h>

#include <memory>
#include <vector>

#include "VelmoriaRemote/QtMainTimers.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

// CLOCK_BOOTTIME goes on counting while the machine is suspended, which CLOCK_MONOTONIC does not.
std::chrono::nanoseconds bootTime() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The timers are started in the order 60, 0, 20 ms, so running as 0, 20, 60 can come only from
// their deadlines.
TEST(QtMainTimersTest, RunsWorkInTheEventLoopInDeadlineOrderNeverEarly) {
  QtMainTimers timers;
  const auto start = bootTime();
  std::vector<std::pair<int, std::chrono::nanoseconds>> ran;
  auto note = [&](int delayMs) {
    // The inner lambda outlives this call, so it copies the delay and the start; `ran` lives until
    // the test ends.
    return [&ran, delayMs, start] { ran.emplace_back(delayMs, bootTime() - start); };
  };
  auto third = timers.after(60ms, note(60));
  auto first = timers.after(0ms, note(0));
  auto second = timers.after(20ms, note(20));
  auto cancelled = timers.after(10ms, note(10));
  // Its 10 ms lie between 0 and 20, so if it still ran it would turn up as ran[1].
  cancelled->cancel();
  EXPECT_TRUE(ran.empty()) << "not before the caller returned, even at zero delay";
  EXPECT_FALSE(cancelled->isPending());
  EXPECT_TRUE(first->isPending());

  QTRY_COMPARE_WITH_TIMEOUT(ran.size(), std::size_t(3), 10000);
  EXPECT_EQ(ran[0].first, 0);
  EXPECT_EQ(ran[1].first, 20);
  EXPECT_EQ(ran[2].first, 60);
  // Only lower bounds are checked, as a busy machine may run work late. `start` was read before
  // the timers were made, so the measured time can't fall short of the delay.
  EXPECT_GE(ran[1].second, 20ms);
  EXPECT_GE(ran[2].second, 60ms);
  EXPECT_FALSE(third->isPending());
}

TEST(QtMainTimersTest, WorkMayReplaceOrDropItsOwnTimer) {
  QtMainTimers timers;
  int ticks = 0;
  std::unique_ptr<platform::MainTimer> timer;
  // `tick` captures itself by reference in order to start the next timer. The first two runs
  // replace the timer whose work is on the stack, the third drops it, so a timer must bear being
  // destroyed from inside its own work.
  std::function<void()> tick = [&] {
    ++ticks;
    if (ticks < 3) {
      timer = timers.after(1ms, tick);  // destroys the timer now running
    } else {
      timer.reset();
    }
  };
  timer = timers.after(1ms, tick);
  QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, 10000);
  EXPECT_EQ(timer, nullptr);

  // A timer released before its deadline never runs.
  bool ran = false;
  // The handle is dropped at once. The 30 ms timer below then gives the 1 ms deadline ample time
  // to pass in the event loop.
  timers.after(1ms, [&] { ran = true; }).reset();
  auto later = timers.after(30ms, [] {});
  QTRY_VERIFY_WITH_TIMEOUT(!later->isPending(), 10000);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velmoria
