#include "VelmoriaMirrorHost/Permissions/MirrorInputTrust.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

std::shared_ptr<MirrorInputTrust> MirrorInputTrust::create(std::chrono::nanoseconds interval, Read read,
                                                           Schedule schedule) {
  return std::shared_ptr<MirrorInputTrust>(
      new MirrorInputTrust(interval, std::move(read), std::move(schedule)));
}

MirrorInputTrust::Schedule MirrorInputTrust::mainQueueSchedule() {
  return [](std::chrono::nanoseconds delay, std::function<void()> work) {
    // The main queue has no timers: a private queue waits, then hands over.
    static const auto* timers =
        new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create("velmoria.trust.timer"));
    const auto handOver = [work = std::move(work)] {
      if (const auto main = platform::MainQueue::current()) main->post(work);
    };
    if (delay <= std::chrono::nanoseconds::zero()) {
      handOver();
    } else {
      (*timers)->after(delay, handOver);
    }
  };
}

MirrorInputTrust::MirrorInputTrust(std::chrono::nanoseconds interval, Read read, Schedule schedule)
    : read_(std::move(read)), interval_(interval), schedule_(std::move(schedule)) {
  isTrusted_ = read_ && read_();
}

void MirrorInputTrust::setWatching(bool on) {
  if (!on) {
    if (watch_) watch_->cancelled = true;
    watch_.reset();
    return;
  }
  if (watch_) return;
  watch_ = std::make_shared<Round>();
  std::weak_ptr<MirrorInputTrust> weak = weak_from_this();
  schedule_(std::chrono::nanoseconds::zero(), [weak, round = watch_] { step(weak, round); });
}

void MirrorInputTrust::step(const std::weak_ptr<MirrorInputTrust>& weak,
                            const std::shared_ptr<Round>& round) {
  if (round->cancelled) return;
  const auto self = weak.lock();
  if (!self) return;
  self->setTrusted(self->read_ && self->read_());
  self->schedule_(self->interval_, [weak, round] { step(weak, round); });
}

void MirrorInputTrust::setTrusted(bool trusted) {
  if (trusted == isTrusted_) return;
  isTrusted_ = trusted;
  if (onChange) onChange(trusted);
}

}  // namespace velmoria
