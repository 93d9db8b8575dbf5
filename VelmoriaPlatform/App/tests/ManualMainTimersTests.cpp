// The hand-driven main-thread timers that the timing tests of the
// application's models stand on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoriaPlatform/App/ManualMainTimers.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainTimersTest, RunsWorkAtItsOwnDeadlineInDeadlineOrder) {
  ManualMainTimers timers;
  const auto start = timers.now();
  std::vector<std::pair<std::string, std::chrono::nanoseconds>> ran;
  // Builds work that records its name and the time since the start at which it ran, so order and
  // timing are checked together.
  auto note = [&](const std::string& name) {
    return [&ran, &timers, start, name] { ran.emplace_back(name, timers.now() - start); };
  };
  // Each handle is kept in a variable, because a discarded one would cancel its work at once.
  auto late = timers.after(2s, note("late"));
  auto early = timers.after(500ms, note("early"));
  auto sameAsEarly = timers.after(500ms, note("same deadline, scheduled later"));
  auto zero = timers.after(0s, note("zero"));
  EXPECT_TRUE(ran.empty()) << "nothing runs before time moves";

  // One second reaches the deadlines at 0s and 500ms but not the one at 2s, which stays pending.
  timers.advance(1s);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, std::chrono::nanoseconds>>{
                     {"zero", 0s}, {"early", 500ms}, {"same deadline, scheduled later", 500ms}}));
  EXPECT_TRUE(late->isPending());
  EXPECT_FALSE(early->isPending());
  EXPECT_EQ(timers.now() - start, 1s);
  EXPECT_EQ(timers.nextDeadline(), start + 2s);
}

TEST(ManualMainTimersTest, CancelledOrReleasedWorkNeverRuns) {
  ManualMainTimers timers;
  int runs = 0;
  auto cancelled = timers.after(1s, [&] { ++runs; });
  cancelled->cancel();
  cancelled->cancel();
  timers.after(1s, [&] { ++runs; }).reset();  // released handle
  EXPECT_EQ(timers.pendingCount(), 0u);
  // Goes well past the 1s deadlines, so work that was still listed would have run.
  timers.advance(5s);
  EXPECT_EQ(runs, 0);
}

TEST(ManualMainTimersTest, WorkScheduledWhileRunningRunsWithinTheSameAdvanceWhenDue) {
  ManualMainTimers timers;
  const auto start = timers.now();
  std::vector<std::chrono::nanoseconds> ticks;
  std::unique_ptr<MainTimer> next;
  std::function<void()> tick = [&] {
    ticks.push_back(timers.now() - start);
    // The entry of the running work has already left the list, so destroying its handle here
    // erases nothing and the new entry stays.
    next = timers.after(500ms, tick);  // replaces (destroys) the handle of the work now running
  };
  next = timers.after(500ms, tick);
  // The ticks at 500ms, 1000ms and 1500ms each schedule the next one; the last asks for 2000ms,
  // beyond the 1750ms target, and stays pending.
  timers.advance(1750ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::nanoseconds>{500ms, 1000ms, 1500ms}));
  EXPECT_EQ(timers.nextDeadline(), start + 2s);
}

}  // namespace
}  // namespace velmoria::platform
