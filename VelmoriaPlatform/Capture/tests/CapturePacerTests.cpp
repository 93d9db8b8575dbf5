#include "VelmoriaPlatform/Capture/CapturePacer.h"

#include <gtest/gtest.h>

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using TimePoint = CapturePacer::TimePoint;

const TimePoint origin = TimePoint(1000s);
constexpr auto interval = std::chrono::nanoseconds(16'666'667);

TimePoint at(std::chrono::nanoseconds since) {
  return origin + since;
}
TimePoint grid(std::int64_t index) {
  return origin + interval * index;
}

TEST(CapturePacerTests, IdleConsumerGrabsAtTheNextGridPointAndNeverTwiceAtOne) {
  CapturePacer pacer(origin, interval);
  EXPECT_EQ(pacer.nextGrab(origin), grid(0));
  EXPECT_EQ(pacer.nextGrab(at(1ms)), grid(1));
  EXPECT_EQ(pacer.nextGrab(at(16ms)), grid(1));

  pacer.grabbed(grid(1), 3ms);
  EXPECT_EQ(pacer.nextGrab(grid(1)), grid(2)) << "not the point just used";
  // Late: the grid keeps its phase; it is never "one interval after the grab".
  EXPECT_EQ(pacer.nextGrab(at(40ms)), grid(3));
  pacer.passed(grid(3));
  EXPECT_EQ(pacer.nextGrab(grid(3)), grid(4));
  // Far on, without drift.
  EXPECT_EQ(pacer.nextGrab(grid(3600) - 1ns), grid(3600));
}

// A grab with its conversion takes 3 ms; a busy consumer gets its next frame
// from the last grid point from which the frame is ready by the time the
// consumer is free again (it began, plus its usual time per frame), or at
// most a quarter interval later.
TEST(CapturePacerTests, BusyConsumerGetsTheFreshestFrameThatIsReadyInTime) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds consumerWork;
    std::chrono::nanoseconds consumerBegan;
    std::chrono::nanoseconds now;
    TimePoint expected;
  };
  const Case cases[] = {
      // Free at 28 ms, so the grab starts by 25: grid point 1 (16.7 ms).
      {"ready in time", 18ms, 10ms, 10ms, grid(1)},
      // Free at 41 ms, start by 38: point 2 (33.3 ms); a frame of point 1
      // would only be replaced before the consumer could take it.
      {"skips points a fresher frame would replace", 40ms, 1ms, 1ms, grid(2)},
      // Free at 18 ms, start by 15: already past at 16 ms; the next point.
      {"late", 18ms, 0ms, 16ms, grid(1)},
      // Free at 36 ms, start by 33: a frame of point 1 would wait 16 ms; one
      // of point 2 (33.3 ms) is ready a third of a millisecond late.
      {"a little late rather than an interval stale", 25ms, 11ms, 11ms, grid(2)},
      // A consumer stuck for long: the next point, as when idle.
      {"stuck", 18ms, 0ms, 500ms, grid(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CapturePacer pacer(origin, interval);
    pacer.grabbed(grid(0), 3ms);
    pacer.consumerBegan(at(-200ms));
    pacer.consumerEnded(at(-200ms + c.consumerWork));
    EXPECT_EQ(pacer.consumerWork(), c.consumerWork);
    EXPECT_EQ(pacer.producerWork(), 3ms);
    pacer.consumerBegan(at(c.consumerBegan));
    EXPECT_EQ(pacer.nextGrab(at(c.now)), c.expected);
    pacer.consumerEnded(at(c.consumerBegan + c.consumerWork));
    const std::int64_t next =
        std::max<std::int64_t>(1, (c.now.count() + interval.count() - 1) / interval.count());
    EXPECT_EQ(pacer.nextGrab(at(c.now)), grid(next)) << "idle again";
  }
}

// A frame grabbed while the consumer works waits for it; the grab after that
// one is timed for the end of the consumer's next frame, not this one.
TEST(CapturePacerTests, FrameAlreadyWaitingPushesTheNextGrabOneConsumerFrameOn) {
  CapturePacer pacer(origin, interval);
  pacer.consumerBegan(at(-200ms));
  pacer.consumerEnded(at(-170ms));
  ASSERT_EQ(pacer.consumerWork(), 30ms);
  pacer.consumerBegan(origin);  // busy until 30 ms
  pacer.grabbed(grid(0), 3ms);  // ready at 3 ms, waits for 30 ms
  // Free for the next frame at 60 ms: start by 57, grid point 3 (50 ms).
  EXPECT_EQ(pacer.nextGrab(at(1ms)), grid(3));
  // Once the consumer has taken the waiting frame, it is busy until 60 ms.
  pacer.consumerEnded(at(30ms));
  pacer.consumerBegan(at(30ms));
  EXPECT_EQ(pacer.nextGrab(at(31ms)), grid(3));
  pacer.grabbed(grid(3), 3ms);
  EXPECT_EQ(pacer.nextGrab(at(54ms)), grid(5)) << "free for it at 90 ms, start by 87";
}

TEST(CapturePacerTests, UsualTimesFollowChangesButNotOneOddFrame) {
  CapturePacer pacer(origin, interval);
  EXPECT_EQ(pacer.consumerWork(), interval) << "one interval until measured";
  EXPECT_EQ(pacer.producerWork(), 0ns);
  for (int i = 0; i < 20; ++i) {
    pacer.consumerBegan(at(i * 20ms));
    pacer.consumerEnded(at(i * 20ms + 10ms));
  }
  EXPECT_EQ(pacer.consumerWork(), 10ms);
  pacer.consumerBegan(at(1s));
  pacer.consumerEnded(at(1s + 50ms));
  EXPECT_LT(pacer.consumerWork(), 25ms);
  EXPECT_GT(pacer.consumerWork(), 10ms);
  // An end without a beginning counts nothing.
  const auto before = pacer.consumerWork();
  pacer.consumerEnded(at(2s));
  EXPECT_EQ(pacer.consumerWork(), before);
}

}  // namespace
}  // namespace velmoria::platform
