/*
 * Keeps the requested display choice and one remembered choice per window, and withdraws a request
 * for all displays. The three conditional methods each test one sign that the host is not showing
 * them and leave the change to dropAll.
 */
#include "VelmoriaMirror/Display/MirrorDisplayChoices.h"

#include <algorithm>

namespace velmoria {

namespace {

bool samePair(const Bytes& stored, ByteView pair) {
  return std::ranges::equal(stored, pair);
}

}  // namespace

MirrorDisplayChoice MirrorDisplayChoices::remembered(ByteView pair) const {
  if (remembered_ && samePair(remembered_->pair, pair)) return remembered_->choice;
  return MirrorDisplayChoice::automatic();
}

void MirrorDisplayChoices::remember(const MirrorDisplayChoice& choice, ByteView pair) {
  if (choice.isAutomatic()) {
    remembered_.reset();
  } else {
    // The pair bytes are copied, since a view does not own them.
    remembered_ = Remembered{Bytes(pair.begin(), pair.end()), choice};
  }
}

bool MirrorDisplayChoices::dropAll(std::optional<ByteView> pair) {
  if (!requested_.isAll()) return false;
  requested_ = MirrorDisplayChoice::automatic();
  // A remembered single display, or another pair's choice, survives: the request is still reset,
  // but the result is false.
  if (pair && remembered_ && samePair(remembered_->pair, *pair) && remembered_->choice.isAll()) {
    remembered_.reset();
    return true;
  }
  return false;
}

bool MirrorDisplayChoices::dropAllUnlessShowing(const MirrorDisplayList& list, std::optional<ByteView> pair) {
  return list.isShowingAll ? false : dropAll(pair);
}

bool MirrorDisplayChoices::dropAllIfNotAllowed(bool displayListReceived, std::optional<ByteView> pair) {
  return displayListReceived ? false : dropAll(pair);
}

bool MirrorDisplayChoices::dropAllIfEnded(bool transportConnected, bool videoSeen,
                                          std::optional<ByteView> pair) {
  // Without a transport connection the host has shown nothing about all displays, so the request
  // stands.
  return transportConnected && !videoSeen ? dropAll(pair) : false;
}

}  // namespace velmoria
