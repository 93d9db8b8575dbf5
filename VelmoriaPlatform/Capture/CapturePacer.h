#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velmoria::platform {

// Times the grabs of one capture on a fixed grid of its frame interval (the
// grid starts when the capture does; grabs happen only at its points, never
// "one interval after the last grab"), so that each frame is as fresh as it
// can be when its consumer, the encoder, takes it:
//
// - while the consumer is idle, the next grab is at the next grid point;
// - while it works on a frame, the next grab is at the last grid point from
//   which the grab and its conversion end by the time the consumer is
//   expected to be free for it (give or take a quarter interval): when the
//   consumer started plus its usual time per frame, or one usual time later
//   when a frame it has not taken yet already waits for it; so a frame
//   waits for the consumer less than an interval, the consumer waits for a
//   frame at most a quarter interval, and no frame is made that a fresher
//   one would replace before the consumer could take it.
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

  // The grid point for the next grab, given the time now: never a point
  // already used by a grab, never one before now's (it may lie a little in
  // the past when `now` falls between points through rounding).
  TimePoint nextGrab(TimePoint now) const;

  // A grab was made for grid point `gridPoint`; grabbing and converting took
  // `work`.
  void grabbed(TimePoint gridPoint, Duration work);
  // Grid point `gridPoint` went by without a grab (nothing could be taken).
  void passed(TimePoint gridPoint);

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
  std::int64_t lastIndex_ = -1;
  std::optional<Duration> producerWork_;
  std::optional<Duration> consumerWork_;
  std::optional<TimePoint> consumerBusySince_;
  bool frameWaiting_ = false;  // grabbed since the consumer last began
};

}  // namespace velmoria::platform
