#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velmoria::platform {

// Times the grabs of one capture for its consumer, the encoder, so that each
// frame is as fresh as it can be when the encoder takes it:
//
// - while the consumer is idle (a still or slowly changing picture, or a
//   consumer faster than the frame rate), grabs happen on a fixed grid of
//   the frame interval, which starts with the capture: the next grab is at
//   the next grid point, never "one interval after the last grab", and never
//   at a point already used;
// - while it works on a frame (frames are waiting for it), or is about to
//   (a frame became ready less than an interval ago and has not been taken
//   yet), the next grab is off the grid, at the moment from which the grab
//   and its conversion end just as the consumer is expected to be free for
//   the frame: when it started (or the frame became ready) plus its usual
//   time per frame, or one usual time later when a frame it has not taken
//   yet waits behind the one it works on. So no frame waits a grid step for
//   the consumer, and none is made that a fresher one would
//   replace before the consumer could take it. These grabs come at least
//   an interval after the last grab (or time passed by), so the frame rate
//   is never exceeded.
//
// The capture reports each grab and how long it and its conversion took; the
// consumer reports when it begins and ends its work on a frame (through the
// frame's CaptureInfo). Usual times are running averages. Thread-safe.
class CapturePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // A grid of points `origin` + k × `interval`, k = 0, 1, 2, ...
  CapturePacer(TimePoint origin, Duration interval);

  // When to make the next grab, given the time now: a grid point while the
  // consumer is idle (never one already used by a grab, never one before
  // now's; it may lie a little in the past when `now` falls between points
  // through rounding), else the time for the consumer's next frame, never
  // before now.
  TimePoint nextGrab(TimePoint now) const;

  // A grab was made for time `at` (as nextGrab gave it); grabbing and
  // converting took `work`.
  void grabbed(TimePoint at, Duration work);
  // Time `at` went by without a grab (nothing could be taken).
  void passed(TimePoint at);

  // The consumer began, or ended, its work on a frame at `at`.
  void consumerBegan(TimePoint at);
  void consumerEnded(TimePoint at);

  Duration interval() const { return interval_; }
  // The usual time of a grab with its conversion, and of the consumer's work
  // on a frame (one interval until measured).
  Duration producerWork() const;
  Duration consumerWork() const;

 private:
  std::int64_t indexAtOrAfter(TimePoint time) const;
  std::int64_t indexAtOrBefore(TimePoint time) const;
  TimePoint point(std::int64_t index) const;

  const TimePoint origin_;
  const Duration interval_;

  mutable std::mutex mutex_;
  // The grid point at or before the last grab (or time passed by), and that time.
  std::int64_t lastIndex_ = -1;
  std::optional<TimePoint> lastUsed_;
  std::optional<TimePoint> lastReady_;  // when the last grab's frame was ready
  std::optional<Duration> producerWork_;
  std::optional<Duration> consumerWork_;
  std::optional<TimePoint> consumerBusySince_;
  bool frameWaiting_ = false;  // grabbed since the consumer last began
};

}  // namespace velmoria::platform
