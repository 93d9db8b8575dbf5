/*
 * Keeps track of which display is shown and turns a new choice or quality into a reconnection. A
 * user's choice is remembered for the pair, handed to the store callback and passed to reconnect;
 * dialling then records the switch, and pictureShown ends it. Two flags, whether a display list
 * and whether a picture came, let the later steps judge if a remembered choice of all displays
 * still holds. When that choice is dropped, the store is told as well.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplaySelection.h"

#include <algorithm>

namespace velmoria {

MirrorDisplaySelection::MirrorDisplaySelection(const ObservationRegistrar& registrar, Link& link)
    : link_(link),
      displays_(registrar, std::nullopt),
      switching_(registrar, std::nullopt),
      quality_(registrar, MirrorQuality::standard) {}

std::optional<MirrorDisplayChoice> MirrorDisplaySelection::activeChoice() const {
  // A switch in flight outranks the list, which may still describe the old picture. With display 1
  // current and a switch to 2 under way, the answer is 2, so choosing 2 again does nothing while
  // choosing 1 reconnects.
  if (switching_->has_value()) return *switching_;
  if (!displays_->has_value()) return std::nullopt;
  const MirrorDisplayList& list = **displays_;
  if (list.isShowingAll) return MirrorDisplayChoice::all();
  return MirrorDisplayChoice::display(list.current);
}

bool MirrorDisplaySelection::canSwitchDisplays() const {
  return link_.pairShown().has_value() && displays_->has_value() && (*displays_)->displays.size() > 1;
}

bool MirrorDisplaySelection::canShowAll() const {
  return link_.pairShown().has_value() && displays_->has_value() && (*displays_)->canShowAll;
}

void MirrorDisplaySelection::chooseQuality(MirrorQuality quality) {
  // The quality is kept even when no pair is shown; saving and reconnecting need a pair.
  if (!quality_.set(quality)) return;
  if (!link_.pairShown().has_value()) return;
  // A copy, since pairShown returns a reference and the callback or reconnect may change what it
  // refers to.
  const MirrorDevicePair pair = *link_.pairShown();
  if (link_.choiceStore().onQualityChosen) link_.choiceStore().onQualityChosen(pair.id, quality);
  const MirrorDisplayChoice choice = activeChoice().value_or(choices_.remembered(ByteView(pair.id)));
  link_.reconnect(pair, choice);
}

void MirrorDisplaySelection::chooseDisplay(std::uint32_t id) {
  if (!displays_->has_value()) return;
  const auto& listed = (*displays_)->displays;
  // An id that is not in the host's current list is ignored, as is any id before a list has come.
  if (std::none_of(listed.begin(), listed.end(), [id](const auto& display) { return display.id == id; }))
    return;
  chooseDisplay(MirrorDisplayChoice::display(id));
}

void MirrorDisplaySelection::chooseDisplay(const MirrorDisplayChoice& choice) {
  if (!link_.pairShown().has_value()) return;
  if (activeChoice() == choice) return;
  const MirrorDevicePair pair = *link_.pairShown();
  choices_.remember(choice, pair.id);
  if (link_.choiceStore().onDisplayChosen) link_.choiceStore().onDisplayChosen(pair.id, choice);
  link_.reconnect(pair, choice);
}

void MirrorDisplaySelection::showAllDisplays() {
  if (canShowAll()) chooseDisplay(MirrorDisplayChoice::all());
}

void MirrorDisplaySelection::beginByValues(MirrorQuality quality) {
  // No pair is known here, so nothing is remembered; automatic becomes the requested choice, which
  // choiceToResume falls back on.
  quality_.set(quality);
  choices_.setRequested(MirrorDisplayChoice::automatic());
}

void MirrorDisplaySelection::rememberFor(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                                         MirrorQuality quality) {
  // Unlike a choice by the user, this neither calls the store callbacks nor reconnects.
  choices_.remember(choice, pair.id);
  quality_.set(quality);
}

void MirrorDisplaySelection::dialling(const MirrorDisplayChoice& choice,
                                      std::optional<MirrorDisplayList> kept, bool switching) {
  // The list is replaced even when nothing is kept, which clears it. A kept list stays visible
  // during the switch, while activeChoice answers from switching_.
  displays_.set(std::move(kept));
  if (switching) switching_.set(choice);
  choices_.setRequested(choice);
}

void MirrorDisplaySelection::applyDisplays(const MirrorDisplayList& list) {
  receivedDisplays_ = true;
  displays_.set(list);
  if (const auto& pair = link_.pairShown()) {
    const Bytes pairID = pair->id;
    reportDroppedAll(choices_.dropAllUnlessShowing(list, ByteView(pairID)));
  }
}

void MirrorDisplaySelection::pictureShown(const std::function<void()>& hostLayer) {
  // Checked before sawFrame_, so a switch is finished even if an earlier picture had already set
  // that flag.
  if (switching_->has_value()) {
    hostLayer();
    switching_.set(std::nullopt);
    // No list came in this attempt, so the one shown was kept from the attempt before and no
    // longer applies.
    if (!receivedDisplays_) displays_.set(std::nullopt);
  }
  if (sawFrame_) return;
  sawFrame_ = true;
  // The first picture of an attempt that got no display list: the host
  // cannot show all displays.
  if (const auto& pair = link_.pairShown()) {
    const Bytes pairID = pair->id;
    reportDroppedAll(choices_.dropAllIfNotAllowed(receivedDisplays_, ByteView(pairID)));
  }
}

void MirrorDisplaySelection::attemptFailed(bool transportWasUp) {
  const auto& pair = link_.pairShown();
  // Only an attempt whose transport came up but which never showed a picture may count against the
  // remembered choice.
  if (!pair || !transportWasUp || sawFrame_) return;
  const Bytes pairID = pair->id;
  reportDroppedAll(choices_.dropAllIfEnded(transportWasUp, sawFrame_, ByteView(pairID)));
}

void MirrorDisplaySelection::switchEnded() {
  switching_.set(std::nullopt);
  // Cleared so that the next picture counts as a first one again.
  sawFrame_ = false;
}

void MirrorDisplaySelection::reportDroppedAll(bool cleared) {
  const auto& pair = link_.pairShown();
  if (!cleared || !pair || !link_.choiceStore().onDisplayChosen) return;
  // Overwrites the saved choice with automatic, so that the store agrees with what choices_ has
  // just dropped.
  link_.choiceStore().onDisplayChosen(pair->id, MirrorDisplayChoice::automatic());
}

}  // namespace velmoria
