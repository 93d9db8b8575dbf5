/*
 * Turns the user's picks of quality or display into a new dial of the shown pair, and follows what
 * the host reports about its displays. A pick is recorded, then told to the store callbacks, then
 * handed to dialPair as a switch; with no pair shown, nothing is dialled. The display list and the
 * first picture feed the reverse path, where a remembered choice of all displays may be dropped
 * again.
 */
#include <algorithm>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria {

void MirrorDisplay::chooseQuality(MirrorQuality quality) {
  if (!quality_.set(quality)) return;
  if (!pair_->has_value()) return;
  // A copy, since dialPair takes the pair by reference and writes pair_ itself.
  const MirrorDevicePair pair = **pair_;
  if (storeCallbacks.onQualityChosen) storeCallbacks.onQualityChosen(pair.id, quality);
  const MirrorDisplayChoice choice = activeChoice().value_or(choices_.remembered(ByteView(pair.id)));
  dialPair(pair, choice, true);
}

void MirrorDisplay::chooseDisplay(std::uint32_t id) {
  if (!displays_->has_value()) return;
  const auto& listed = (*displays_)->displays;
  // With displays 1 and 2 listed, a pick of 3 ends here and the running attempt goes on.
  if (std::none_of(listed.begin(), listed.end(), [id](const auto& display) { return display.id == id; }))
    return;
  chooseDisplay(MirrorDisplayChoice::display(id));
}

void MirrorDisplay::chooseDisplay(const MirrorDisplayChoice& choice) {
  if (!pair_->has_value()) return;
  if (activeChoice() == choice) return;
  const MirrorDevicePair pair = **pair_;
  choices_.remember(choice, pair.id);
  if (storeCallbacks.onDisplayChosen) storeCallbacks.onDisplayChosen(pair.id, choice);
  dialPair(pair, choice, true);
}

void MirrorDisplay::showAllDisplays() {
  if (canShowAll()) chooseDisplay(MirrorDisplayChoice::all());
}

void MirrorDisplay::applyDisplays(const MirrorDisplayList& list) {
  // Noted so that firstFrame can tell a host that sent a list from one that did not.
  receivedDisplays_ = true;
  displays_.set(list);
  if (pair_->has_value()) {
    const Bytes pairID = (*pair_)->id;
    reportDroppedAll(choices_.dropAllUnlessShowing(list, ByteView(pairID)));
  }
}

// The first picture of an attempt that got no display list: the host cannot
// show all displays.
void MirrorDisplay::firstFrame() {
  if (!pair_->has_value()) return;
  const Bytes pairID = (*pair_)->id;
  reportDroppedAll(choices_.dropAllIfNotAllowed(receivedDisplays_, ByteView(pairID)));
}

// Puts automatic in the store in place of the dropped choice, so that the record does not keep
// asking for all displays.
void MirrorDisplay::reportDroppedAll(bool cleared) {
  if (!cleared || !pair_->has_value() || !storeCallbacks.onDisplayChosen) return;
  storeCallbacks.onDisplayChosen((*pair_)->id, MirrorDisplayChoice::automatic());
}

}  // namespace velmoria
