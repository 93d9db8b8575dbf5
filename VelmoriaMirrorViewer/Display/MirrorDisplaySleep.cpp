#include "VelmoriaMirrorViewer/Display/MirrorDisplaySleep.h"

#include <utility>

#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria {

void MirrorDisplaySleep::willSleep(std::shared_ptr<platform::SleepHold> hold) {
  inBackground_ = true;
  link_.stopScreenDeadline();
  // The machine may sleep as soon as nothing is left to close; a close in
  // flight keeps its hold until it settled.
  const std::optional<std::uint64_t> id = link_.currentAttempt();
  if (!id || closing_) return;
  std::optional<MirrorDevicePair> pair = link_.pairToResume();
  if (!pair) return;
  Resume resume{std::move(*pair), link_.choiceToResume()};
  const bool asked = link_.closeForSleep([this, id = *id, resume = std::move(resume)](bool closed) mutable {
    this->closed(closed, id, std::move(resume));
  });
  if (!asked) return;
  closing_ = true;
  hold_ = std::move(hold);
}

void MirrorDisplaySleep::closed(bool closed, std::uint64_t id, Resume resume) {
  closing_ = false;
  if (link_.currentAttempt() == id && closed) {
    resume_ = std::move(resume);
    link_.tearDownForSleep();
    // The machine woke while the close was in flight.
    if (!inBackground_) didWake();
  }
  if (const auto hold = std::exchange(hold_, nullptr)) hold->release();
}

void MirrorDisplaySleep::didWake() {
  inBackground_ = false;
  if (link_.currentAttempt()) link_.reevaluateScreen();
  if (!resume_) return;
  const Resume resume = std::exchange(resume_, std::nullopt).value();
  if (link_.isShownElsewhere(resume.pair.id)) {
    link_.endForShownElsewhere();
    return;
  }
  link_.resume(resume.pair, resume.choice);
}

}  // namespace velmoria
