/*
 * Polls a yes-or-no check away from the main thread and announces changes on it. Each wake makes
 * two hops: the read runs through offMain, then its answer goes through onMain to setTrusted, and
 * only after that is the next wake planned, so the reads of one round do not overlap. The hops
 * share a Round, which setWatching(false) marks as cancelled so that work already queued drops
 * out.
 */
#include "VelmoriaMirrorHost/Permissions/MirrorInputTrust.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

MirrorInputTrust::Scheduling MirrorInputTrust::queueScheduling(
    const std::shared_ptr<platform::DispatchQueue>& readQueue,
    const std::shared_ptr<platform::MainQueue>& main) {
  std::weak_ptr<platform::DispatchQueue> weakQueue = readQueue;
  std::weak_ptr<platform::MainQueue> weakMain = main;
  return Scheduling{[weakQueue](std::chrono::nanoseconds delay, std::function<void()> work) {
                      const auto queue = weakQueue.lock();
                      if (!queue) return;
                      if (delay <= std::chrono::nanoseconds::zero()) {
                        queue->async(std::move(work));
                      } else {
                        queue->after(delay, std::move(work));
                      }
                    },
                    [weakMain](std::function<void()> work) {
                      if (const auto mainQueue = weakMain.lock()) mainQueue->post(std::move(work));
                    }};
}

std::shared_ptr<MirrorInputTrust> MirrorInputTrust::create(std::chrono::nanoseconds interval, Read read,
                                                           Scheduling scheduling) {
  // std::make_shared could not reach the private constructor. Shared ownership is required, as
  // scheduleRead calls weak_from_this.
  return std::shared_ptr<MirrorInputTrust>(
      new MirrorInputTrust(interval, std::move(read), std::move(scheduling)));
}

MirrorInputTrust::MirrorInputTrust(std::chrono::nanoseconds interval, Read read, Scheduling scheduling)
    : read_(std::move(read)), interval_(interval), scheduling_(std::move(scheduling)) {
  // Uses the member because the parameter has been moved from. An empty Read counts as not
  // trusted.
  isTrusted_ = read_ && read_();
}

void MirrorInputTrust::setWatching(bool on) {
  if (!on) {
    // Queued work holds the round itself, so the mark reaches it even after watch_ lets go.
    if (watch_) watch_->cancelled = true;
    watch_.reset();
    return;
  }
  if (watch_) return;
  watch_ = std::make_shared<Round>();
  scheduleRead(watch_, std::chrono::nanoseconds::zero());
}

// One wake of a round: off the main thread, read (unless the round ended or
// the watcher is gone); on the main thread, publish and plan the next wake.
// The work holds the watcher weakly.
void MirrorInputTrust::scheduleRead(const std::shared_ptr<Round>& round, std::chrono::nanoseconds delay) {
  if (!scheduling_.offMain || !scheduling_.onMain) return;
  std::weak_ptr<MirrorInputTrust> weak = weak_from_this();
  // The work carries copies of read_ and onMain, so off the main thread it touches no member of a
  // watcher that may be released meanwhile.
  scheduling_.offMain(delay, [weak, round, read = read_, onMain = scheduling_.onMain] {
    if (round->cancelled || weak.expired()) return;
    const bool trusted = read && read();
    onMain([weak, round, trusted] {
      // Asked again, since the round may have been cancelled while the read ran; its answer is
      // then dropped.
      if (round->cancelled) return;
      const auto self = weak.lock();
      if (!self) return;
      self->setTrusted(trusted);
      // onChange may have stopped the round, or started another.
      if (!round->cancelled && self->watch_ == round) self->scheduleRead(round, self->interval_);
    });
  });
}

void MirrorInputTrust::setTrusted(bool trusted) {
  if (trusted == isTrusted_) return;
  // Stored before the announcement, so a listener that asks isTrusted() gets the new value.
  isTrusted_ = trusted;
  onChange.announce();
}

}  // namespace velmoria
