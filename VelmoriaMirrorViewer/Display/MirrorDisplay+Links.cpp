// What the controller's parts reach of it: the attempt's steps as the other
// parts follow them, and the sleep step's view of the attempt.
#include <algorithm>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/Display/MirrorLiveDisplays.h"

namespace velmoria {

void MirrorDisplay::attemptBegan() {
  // A new attempt takes the place of a remembered connection, so the wake must not dial that one
  // as well.
  sleep_.forgetResume();
  selection_.attemptBegan();
  control_.attemptBegan();
  keyboard_.setMacCapsLock(false);
}

void MirrorDisplay::attemptEnding() {
  // Ahead of attemptEnded, since key releases go out only while the role is still control.
  releaseInput();
  isKeyboardActive_.set(false);
  control_.attemptEnded();
}

// Together these leave the window without a pair, so choices of display or quality have nothing to
// dial until the next connection.
void MirrorDisplay::pictureDropped() {
  selection_.forgetDisplays();
  pair_.set(std::nullopt);
}

void MirrorDisplay::attemptFinishing(bool checkDisplays) {
  selection_.attemptFailed(checkDisplays);
  sleep_.forgetResume();
}

std::optional<MirrorDevicePair> MirrorDisplay::pairToResume() const {
  return *pair_;
}

MirrorDisplayChoice MirrorDisplay::choiceToResume() const {
  return selection_.choiceToResume();
}

// False means there is no session to close, and settled is then not called. Otherwise the answer
// hops to the main thread and is dropped if the display has gone by then.
bool MirrorDisplay::closeForSleep(std::function<void(bool closed)> settled) {
  MirrorAttemptSession* session = attempt_.session();
  if (session == nullptr) return false;
  session->requestClose([hop = mainHop(), settled = std::move(settled)](bool closed) {
    hop([settled, closed] { settled(closed); });
  });
  return true;
}

bool MirrorDisplay::isShownElsewhere(const Bytes& id) const {
  const auto displays = MirrorLiveDisplays::all();
  return std::any_of(displays.begin(), displays.end(), [this, &id](const auto& other) {
    return other.get() != this && other->isShowingPair(id);
  });
}

bool MirrorDisplay::isShowingPair(ByteView id) const {
  // A display that is closing for sleep does not count as showing its pair, so it does not keep
  // another window from resuming it.
  if (!attempt_.current() || sleep_.isClosing() || !pair_->has_value()) return false;
  const Bytes& shown = (*pair_)->id;
  // Compares lengths as well, so an id that is merely the start of another does not match.
  return std::equal(shown.begin(), shown.end(), id.begin(), id.end());
}

}  // namespace velmoria
