// What the controller's parts reach of it: the sleep step's view of the
// attempt.
#include <algorithm>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/Display/MirrorLiveDisplays.h"

namespace velmoria {

std::optional<MirrorDevicePair> MirrorDisplay::pairToResume() const {
  return *pair_;
}

MirrorDisplayChoice MirrorDisplay::choiceToResume() const {
  return selection_.choiceToResume();
}

bool MirrorDisplay::closeForSleep(std::function<void(bool closed)> settled) {
  if (!session_) return false;
  session_->requestClose([hop = mainHop(), settled = std::move(settled)](bool closed) {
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
  if (!sessionID_ || sleep_.isClosing() || !pair_->has_value()) return false;
  const Bytes& shown = (*pair_)->id;
  return std::equal(shown.begin(), shown.end(), id.begin(), id.end());
}

}  // namespace velmoria
