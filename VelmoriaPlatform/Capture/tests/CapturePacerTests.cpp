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

// A grab with its conversion takes 3 ms. A busy consumer gets its next frame
// grabbed off the grid, so that it is ready just as the consumer is free
// again (it began, plus its usual time per frame): a grid point would leave
// the frame waiting for up to an interval. Never sooner than an interval
// after the last grab, never in the past.
TEST(CapturePacerTests, BusyConsumerGetsAFrameReadyJustAsItIsFree) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds consumerWork;
    std::chrono::nanoseconds consumerBegan;
    std::chrono::nanoseconds now;
    TimePoint expected;
  };
  const Case cases[] = {
      // Free at 28 ms: the grab starts at 25, between grid points 1 and 2.
      {"ready as the consumer is free", 18ms, 10ms, 10ms, at(25ms)},
      // Free at 41 ms: no frame before 38 ms, which a fresher one would
      // replace before the consumer could take it.
      {"none that a fresher frame would replace", 40ms, 1ms, 1ms, at(38ms)},
      // Free at 18 ms, so the grab was due at 15: at once.
      {"late", 18ms, 0ms, 20ms, at(20ms)},
      // Free at 10 ms, but the last grab was at 0: the frame rate holds.
      {"a consumer quicker than the frame rate", 10ms, 0ms, 1ms, grid(1)},
      // A consumer stuck for long: at once.
      {"stuck", 18ms, 0ms, 500ms, at(500ms)},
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
    EXPECT_EQ(pacer.nextGrab(at(c.now)), grid(next)) << "idle again: on the grid";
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
  // Free for the next frame at 60 ms: the grab starts at 57.
  EXPECT_EQ(pacer.nextGrab(at(1ms)), at(57ms));
  // Once the consumer has taken the waiting frame, it is busy until 60 ms.
  pacer.consumerEnded(at(30ms));
  pacer.consumerBegan(at(30ms));
  EXPECT_EQ(pacer.nextGrab(at(31ms)), at(57ms));
  pacer.grabbed(at(57ms), 3ms);
  EXPECT_EQ(pacer.nextGrab(at(58ms)), at(87ms)) << "free for it at 90 ms";
}

// Between two frames the consumer is idle for a moment: a frame that has just
// become ready and has not been taken yet is about to be, so the grab after
// it is timed for the end of the consumer's work on it. On the grid it would
// come an interval later and then wait for most of that work. A frame left
// waiting for longer than an interval waits for something other than the
// consumer's work (a viewer's acknowledgement), and the grid keeps it fresh.
TEST(CapturePacerTests, AFrameJustReadyCountsAsAlmostTaken) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds now;
    TimePoint expected;
  };
  const Case cases[] = {
      {"just ready", 11ms, at(77ms)},
      {"ready a little earlier", 25ms, at(77ms)},
      {"left waiting", 30ms, grid(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CapturePacer pacer(origin, interval);
    pacer.consumerBegan(at(-200ms));
    pacer.consumerEnded(at(-130ms));
    ASSERT_EQ(pacer.consumerWork(), 70ms);
    pacer.grabbed(at(7ms), 3ms);  // ready at 10 ms; free for the next at 80
    EXPECT_EQ(pacer.nextGrab(at(c.now)), c.expected);
  }
}

// A time passed by without a grab (the capture's frames were all held) is
// not tried again at once: the next try is an interval later.
TEST(CapturePacerTests, TimePassedByIsNotTriedAgainAtOnce) {
  CapturePacer pacer(origin, interval);
  pacer.consumerBegan(at(-200ms));
  pacer.consumerEnded(at(-182ms));
  pacer.grabbed(at(-100ms), 3ms);
  pacer.consumerBegan(origin);
  ASSERT_EQ(pacer.nextGrab(origin), at(15ms));
  pacer.passed(at(15ms));
  EXPECT_EQ(pacer.nextGrab(at(15ms)), at(15ms) + interval);
  pacer.consumerEnded(at(18ms));
  pacer.passed(grid(2));
  EXPECT_EQ(pacer.nextGrab(grid(2)), grid(3)) << "idle: on the grid";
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
