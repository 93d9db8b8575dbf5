#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaMirror/Input/MirrorScrollPhase.h"

namespace velmoria {

// Where a local scroll event stands in its gesture, and which phase the host
// is sent for it. A plain wheel has no phases: its first step begins a
// gesture and the gesture ends when no further step came for a while (the
// wheel end, run by the input view's timer). Every event advances the
// generation, so only the timer of a burst's last step still matches it.
class MirrorScrollGesture {
 public:
  // The local event's phase; `none` for a plain wheel step.
  enum class Phase : std::uint8_t { none, began, changed, ended, cancelled, stationary, mayBegin };

  // The phase of the inertial tail after the fingers left, or `none`.
  enum class Momentum : std::uint8_t { none, began, changed, ended, cancelled };

  struct Decision {
    // The phase to send; none drops the event.
    std::optional<MirrorScrollPhase> phase;
    // A plain wheel step: the wheel end is to be scheduled for `generation`.
    bool scheduleWheelEnd = false;
  };

  Decision take(Phase phase, Momentum momentum);

  // The wheel end for `generation` is due: true when it still belongs to the
  // current gesture, which must then be ended (endScrolling).
  bool wheelEndIsCurrent(std::int64_t generation) const { return generation == generation_ && scrolling_; }

  // Ends the gesture and the momentum: the phases to send, in order
  // (ended, then momentumEnded), for the ones in progress.
  struct Ends {
    bool ended = false;
    bool momentumEnded = false;
  };
  Ends end();

  void advanceGeneration() { ++generation_; }

  bool scrolling() const { return scrolling_; }
  bool momentum() const { return momentum_; }
  std::int64_t generation() const { return generation_; }

 private:
  bool scrolling_ = false;
  bool momentum_ = false;
  std::int64_t generation_ = 0;
};

}  // namespace velmoria
