#include "VelmoriaPlatform/Capture/CapturePacer.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(CapturePacerTests, IdleConsumerGrabsAChangeAsSoonAsTheFrameRateAllows) {
  CapturePacer pacer(origin, interval);
  const auto early = pacer.earlyAllowance();
  ASSERT_EQ(early, interval / 4);
  EXPECT_EQ(pacer.nextGrab(origin), origin) << "the first change: at once";
  EXPECT_EQ(pacer.nextGrab(at(1ms)), at(1ms));

  pacer.grabbed(at(1ms), 3ms);
  pacer.consumerBegan(at(4ms));
  pacer.consumerEnded(at(10ms));
  // A change soon after a grab waits until the grab is almost an interval old.
  EXPECT_EQ(pacer.nextGrab(at(11ms)), at(1ms) + interval - early);
  // One after that is grabbed at once, whatever the phase.
  EXPECT_EQ(pacer.nextGrab(at(40ms)), at(40ms));
  pacer.grabbed(at(40ms), 3ms);
  pacer.passed(at(40ms) + interval);
  EXPECT_EQ(pacer.nextGrab(at(40ms) + interval), at(40ms) + 2 * interval - early)
      << "a time passed by counts as a grab";
}

// Changes every millisecond, grabbed as early as the pacer allows for a quick
// consumer, each timer 0.5 ms late: no more grabs than the frame rate gives over any
// stretch but for one interval and a quarter, none closer than three quarters
// of an interval.
TEST(CapturePacerTests, AChangingPictureIsNeverGrabbedFasterThanTheFrameRate) {
  CapturePacer pacer(origin, interval);
  std::vector<TimePoint> grabs;
  for (TimePoint now = origin; now < origin + 2s; now += 1ms) {
    if (!grabs.empty() && now <= grabs.back()) continue;
    const TimePoint due = pacer.nextGrab(now);
    if (due > now + 1ms) continue;  // the change waits for its timer
    pacer.grabbed(due, 2ms);
    // A quick consumer takes each frame as it is ready.
    pacer.consumerBegan(due + 2ms);
    pacer.consumerEnded(due + 4ms);
    grabs.push_back(due + 500us);
  }
  ASSERT_GT(grabs.size(), 100u);
  EXPECT_LE(static_cast<std::int64_t>(grabs.size()) - 1, (2s + interval * 5 / 4) / interval);
  for (std::size_t i = 1; i < grabs.size(); ++i) {
    EXPECT_GE(grabs[i] - grabs[i - 1], interval - pacer.earlyAllowance()) << i;
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_GE(grabs[i] - grabs[j], interval * static_cast<std::int64_t>(i - j) - interval * 5 / 4)
          << j << ".." << i;
    }
  }
}

// A picture that changes at the frame rate, as a video or a dragged window
// does, at a phase of its own: each change is grabbed as soon as it is
// reported, and none is skipped, also after one change was reported late by
// up to a quarter interval (a busy moment of the capture's queue). (On a
// fixed grid of the capture's own each change would wait for the next grid
// point; with the next grab due a whole interval after the late one, every
// following change would wait as long as that one was late.) A change
// reported later than that makes the next ones wait, less each time, and
// within a second they are grabbed as reported again.
TEST(CapturePacerTests, APictureChangingAtTheFrameRateIsGrabbedJustAfterEachChange) {
  for (const auto phase : {1ms, 7ms, 16ms}) {
    for (const auto lateReport : {0ms, 2ms, 4ms, 9ms, 15ms}) {
      SCOPED_TRACE(testing::Message() << "phase " << phase.count() << " ms, change 10 reported "
                                      << lateReport.count() << " ms late");
      CapturePacer pacer(origin, interval);
      const bool withinAllowance = lateReport <= pacer.earlyAllowance();
      std::chrono::nanoseconds lastWait = 0ns;
      for (int k = 0; k < 600; ++k) {
        const TimePoint reported = at(phase) + interval * k + 300us + (k == 10 ? lateReport : 0ms);
        const TimePoint due = pacer.nextGrab(reported);
        const auto wait = due - reported;
        if (withinAllowance || k <= 10 || k > 10 + 60) {
          ASSERT_EQ(wait, 0ns) << "change " << k << " waited " << wait.count() << " ns";
        } else {
          ASSERT_LT(wait, lateReport - pacer.earlyAllowance() + 1us) << "change " << k;
          if (k > 11) {
            ASSERT_TRUE(wait == 0ns || wait < lastWait) << "change " << k;
          }
        }
        lastWait = wait;
        pacer.grabbed(due, 3ms);
        // The encoder takes the frame when it is ready and works on it for 8 ms.
        pacer.consumerBegan(due + 3ms);
        pacer.consumerEnded(due + 11ms);
      }
    }
  }
}

// A grab with its conversion takes 3 ms. A busy consumer gets its next frame
// grabbed so that it is ready just as the consumer is free again (it began,
// plus its usual time per frame): grabbed at once it would wait, and a
// fresher picture might come meanwhile. Never sooner than the frame rate
// allows after the last grab, never in the past.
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
      {"a consumer quicker than the frame rate", 10ms, 0ms, 1ms, grid(1) - interval / 4},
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
    EXPECT_EQ(pacer.nextGrab(at(c.now)), std::max(at(c.now), grid(1) - interval / 4))
        << "idle again: as soon as the frame rate allows";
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
// it is timed for the end of the consumer's work on it; grabbed at once it
// would wait for most of that work. A frame left waiting for longer than an
// interval waits for something other than the consumer's work (a viewer's
// acknowledgement): a change is grabbed at once, so that what the consumer
// takes next is fresh.
TEST(CapturePacerTests, AFrameJustReadyCountsAsAlmostTaken) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds now;
    TimePoint expected;
  };
  const Case cases[] = {
      {"just ready", 11ms, at(77ms)},
      {"ready a little earlier", 25ms, at(77ms)},
      {"left waiting", 30ms, at(30ms)},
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
// not tried again at once: the next try is (almost) an interval later.
TEST(CapturePacerTests, TimePassedByIsNotTriedAgainAtOnce) {
  CapturePacer pacer(at(-200ms), interval);
  pacer.consumerBegan(at(-200ms));
  pacer.consumerEnded(at(-182ms));
  pacer.grabbed(at(-100ms), 3ms);
  pacer.consumerBegan(origin);
  ASSERT_EQ(pacer.nextGrab(origin), at(15ms));
  pacer.passed(at(15ms));
  EXPECT_EQ(pacer.nextGrab(at(15ms)), at(15ms) + interval - pacer.earlyAllowance());
  pacer.consumerEnded(at(18ms));
  pacer.passed(grid(2));
  EXPECT_EQ(pacer.nextGrab(grid(2)), grid(3) - pacer.earlyAllowance()) << "idle";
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
