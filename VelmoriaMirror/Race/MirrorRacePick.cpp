/*
 * Turns each ready or failed report into one decision: both marks update the sets and then share
 * decide(), while graceExpired() lets the earliest ready channel win without its look at earlier
 * ones.
 */
#include "VelmoriaMirror/Race/MirrorRacePick.h"

namespace velmoria {

MirrorRacePick::Decision MirrorRacePick::markReady(std::size_t index) {
  if (failed.contains(index)) return Decision::nothing();
  ready.insert(index);
  return decide();
}

MirrorRacePick::Decision MirrorRacePick::markFailed(std::size_t index) {
  ready.erase(index);
  failed.insert(index);
  return decide();
}

MirrorRacePick::Decision MirrorRacePick::decide() {
  if (ready.empty()) return allFailed() ? Decision::giveUp() : Decision::nothing();
  const std::size_t earliest = *ready.begin();
  bool earlierAllFailed = true;
  // With channel 2 ready and 0 still connecting, a grace wait starts; if 0 and 1 then fail, 2 wins
  // before it ends.
  for (std::size_t i = 0; i < earliest; ++i) {
    if (!failed.contains(i)) {
      earlierAllFailed = false;
      break;
    }
  }
  if (earlierAllFailed) return Decision::winner(earliest);
  if (waiting) return Decision::nothing();
  waiting = true;
  return Decision::startGrace();
}

MirrorRacePick::Decision MirrorRacePick::graceExpired() {
  waiting = false;
  if (ready.empty()) return allFailed() ? Decision::giveUp() : Decision::nothing();
  return Decision::winner(*ready.begin());
}

}  // namespace velmoria
