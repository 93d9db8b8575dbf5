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
//   consumer faster than the frame rate), a change is grabbed as soon as the
//   frame rate allows: at once when the last grab is an interval old, else
//   when it will be. A picture that changes at the frame rate (a video, a
//   dragged window) is then grabbed just after each of its changes, not up
//   to an interval later on a grid of the capture's own;
// - while it works on a frame (frames are waiting for it), or is about to
//   (a frame became ready less than an interval ago and has not been taken
//   yet), the next grab is at the moment from which the grab and its
//   conversion end just as the consumer is expected to be free for the
//   frame: when it started (or the frame became ready) plus its usual time
//   per frame, or one usual time later when a frame it has not taken yet
//   waits behind the one it works on. So no frame waits for the consumer,
//   and none is made that a fresher one would replace before the consumer
//   could take it.
//
// The frame rate holds over any stretch of time, give or take one interval
// and a quarter: each grab makes the next one due an interval after the later
// of the grab and the time it was due, and a grab may come at most a quarter
// of an interval before it is due. The early allowance keeps a picture that
// changes at the frame rate in step, although the grabs' timers fire a little
// late: without it each late grab would make the next one later still, until
// a change was skipped.
//
// A grab later than the allowance covers (a busy moment) moves the due times
// for good, and a picture that changes at the frame rate would then wait as
// long for every following grab. So a grab the frame rate held back (made at
// the first moment the frame rate allowed, the change waiting for it) makes
// the next one due a sixty-fourth of an interval sooner, for at most 64 such
// grabs in a row: such a picture is grabbed just after its changes again
// within a second, and one that changes faster than the frame rate gains at
// most one grab until a change finds the pacer ready for it.
//
// The capture reports each grab and how long it and its conversion took; the
// consumer reports when it begins and ends its work on a frame (through the
// frame's CaptureInfo). Usual times are running averages. Thread-safe.
class CapturePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // The first grab is due at `origin`; one every `interval` at most.
  CapturePacer(TimePoint origin, Duration interval);

  // When to make the next grab, given the time now: as soon as the frame rate
  // allows while the consumer is idle, else the time for the consumer's next
  // frame if the frame rate allows it then; never before now.
  TimePoint nextGrab(TimePoint now) const;

  // A grab was made for time `at` (as nextGrab gave it, however late its
  // timer fired); grabbing and converting took `work`.
  void grabbed(TimePoint at, Duration work);
  // Time `at` went by without a grab (nothing could be taken): the next try
  // is due an interval later.
  void passed(TimePoint at);

  // The consumer began, or ended, its work on a frame at `at`.
  void consumerBegan(TimePoint at);
  void consumerEnded(TimePoint at);

  Duration interval() const { return interval_; }
  // How long before it is due a grab may come.
  Duration earlyAllowance() const { return interval_ / 4; }
  // How much sooner a grab held back by the frame rate makes the next one
  // due, and for how many such grabs in a row.
  Duration catchUpStep() const { return interval_ / 64; }
  static constexpr int catchUpGrabs = 64;
  // The usual time of a grab with its conversion, and of the consumer's work
  // on a frame (one interval until measured).
  Duration producerWork() const;
  Duration consumerWork() const;

 private:
  // The frame rate's earliest time for the next grab.
  TimePoint allowed() const { return due_ - earlyAllowance(); }
  // A grab (or a time passed by) at `at`: the next is due an interval on.
  void used(TimePoint at);

  const Duration interval_;

  mutable std::mutex mutex_;
  TimePoint due_;                       // when the next grab is due by the frame rate
  int heldBackInARow_ = 0;              // grabs held back by the frame rate, one after another
  std::optional<TimePoint> lastReady_;  // when the last grab's frame was ready
  std::optional<Duration> producerWork_;
  std::optional<Duration> consumerWork_;
  std::optional<TimePoint> consumerBusySince_;
  bool frameWaiting_ = false;  // grabbed since the consumer last began
};

}  // namespace velmoria::platform
