/*
 * Turns each local scroll event into the phase to send, by tracking two flags: one for the
 * gesture, one for its momentum. take() updates them event by event, and end() reports and clears
 * whichever is still open.
 */
#include "VelmoriaMirrorViewer/Qt/MirrorScrollGesture.h"

namespace velmoria {

MirrorScrollGesture::Decision MirrorScrollGesture::take(Phase phase, Momentum momentum) {
  // A momentum event returns within this block and leaves scrolling_ and generation_ alone, so a
  // wheel end already scheduled still matches.
  if (momentum != Momentum::none) {
    switch (momentum) {
      case Momentum::began:
        momentum_ = true;
        return {MirrorScrollPhase::momentumBegan};
      case Momentum::ended:
      case Momentum::cancelled:
        // A momentum end is sent only for a momentum that began.
        if (!momentum_) return {};
        momentum_ = false;
        return {MirrorScrollPhase::momentumEnded};
      default:
        return {MirrorScrollPhase::momentum};
    }
  }
  if (phase == Phase::none) {
    const auto sent = scrolling_ ? MirrorScrollPhase::changed : MirrorScrollPhase::began;
    scrolling_ = true;
    ++generation_;
    return {sent, true};
  }
  ++generation_;
  switch (phase) {
    case Phase::began:
      scrolling_ = true;
      return {MirrorScrollPhase::began};
    case Phase::ended:
    case Phase::cancelled:
      if (!scrolling_) return {};
      scrolling_ = false;
      return {MirrorScrollPhase::ended};
    // With no gesture open, as after end(), a change is sent as began, so changed is sent only
    // inside a gesture.
    case Phase::changed: {
      const auto sent = scrolling_ ? MirrorScrollPhase::changed : MirrorScrollPhase::began;
      scrolling_ = true;
      return {sent};
    }
    default:
      return {};
  }
}

MirrorScrollGesture::Ends MirrorScrollGesture::end() {
  const Ends ends{scrolling_, momentum_};
  scrolling_ = false;
  momentum_ = false;
  return ends;
}

}  // namespace velmoria
