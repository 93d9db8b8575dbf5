/*
 * Closes a shown pair's connection before the machine sleeps and dials it again after the wake.
 * willSleep asks the session to close, backgroundClosed takes the answer on the main queue and
 * stores what to resume, and didWake uses that up. If the wake comes before the close has settled,
 * backgroundClosed calls didWake itself.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/Display/MirrorLiveDisplays.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria {

void MirrorDisplay::willSleep(std::shared_ptr<platform::SleepHold> hold) {
  inBackground_ = true;
  // The wait for a picture should not run out across the sleep; evaluateScreen starts a new one
  // after the wake.
  screenDeadline_.reset();
  // The machine may sleep as soon as nothing is left to close; a close in
  // flight keeps its hold until it settled.
  if (!sessionID_ || !pair_->has_value() || !session_ || closingForBackground_) return;
  const MirrorDevicePair pair = **pair_;
  const MirrorDisplayChoice choice = activeChoice().value_or(choices_.requested());
  closingForBackground_ = true;
  sleepHold_ = std::move(hold);
  const std::uint64_t id = *sessionID_;
  session_->requestClose([weak = weak_from_this(), queue = mainQueue_, id, pair, choice](bool closed) {
    queue->post([weak, id, pair, choice, closed] {
      if (const auto display = weak.lock()) display->backgroundClosed(closed, id, pair, choice);
    });
  });
}

void MirrorDisplay::backgroundClosed(bool closed, std::uint64_t id, MirrorDevicePair pair,
                                     MirrorDisplayChoice choice) {
  closingForBackground_ = false;
  // If the close failed or another attempt has begun, nothing is remembered, but the hold below is
  // released all the same.
  if (sessionID_ == id && closed) {
    resume_ = Resume{std::move(pair), std::move(choice)};
    teardown(false);
    // The machine woke while the close was in flight.
    if (!inBackground_) didWake();
  }
  ++backgroundSettled_;
  if (const auto hold = std::exchange(sleepHold_, nullptr)) hold->release();
}

void MirrorDisplay::didWake() {
  inBackground_ = false;
  if (sessionID_) evaluateScreen();
  if (!resume_) return;
  // Taken out before use, so that one sleep leads to one dial at most.
  const Resume resume = std::exchange(resume_, std::nullopt).value();
  for (const auto& other : MirrorLiveDisplays::all()) {
    if (other.get() != this && other->isShowingPair(resume.pair.id)) {
      state_.set(State::ended);
      return;
    }
  }
  dialPair(resume.pair, resume.choice, false);
}

bool MirrorDisplay::isShowingPair(ByteView id) const {
  if (!sessionID_ || closingForBackground_ || !pair_->has_value()) return false;
  const Bytes& shown = (*pair_)->id;
  return std::equal(shown.begin(), shown.end(), id.begin(), id.end());
}

}  // namespace velmoria
