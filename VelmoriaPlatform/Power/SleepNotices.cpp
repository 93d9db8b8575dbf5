/*
 * Thin handles over a shared SleepNoticesCore, which is started and stopped on its own loop
 * thread. Holds and subscriptions refer to it weakly, so they may outlive SleepNotices and then do
 * nothing.
 */
#include "VelmoriaPlatform/Power/SleepNotices.h"

#include <utility>

#include "VelmoriaPlatform/Power/SleepNoticesCore.h"

namespace velmoria::platform {

void SleepHold::release() {
  // The atomic exchange lets one caller through, even when several threads release at once, so a
  // hold is reported once.
  if (released_.exchange(true)) return;
  if (std::shared_ptr<SleepNoticesCore> core = core_.lock()) core->holdReleased(round_);
}

SleepSubscription::SleepSubscription(SleepSubscription&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}

SleepSubscription& SleepSubscription::operator=(SleepSubscription&& other) noexcept {
  if (this != &other) {
    cancel();
    core_ = std::move(other.core_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void SleepSubscription::cancel() {
  if (std::shared_ptr<SleepNoticesCore> core = core_.lock()) core->removeSubscriber(id_);
  // Forgetting the core turns a second cancel into a no-op.
  core_.reset();
  id_ = 0;
}

SleepNotices::SleepNotices(Options options) : core_(std::make_shared<SleepNoticesCore>(std::move(options))) {
  core_->loop().sync([core = core_] { core->start(); });
}

SleepNotices::~SleepNotices() {
  // Waits until stop has run, so the destructor does not return before it.
  core_->loop().sync([core = core_] { core->stop(); });
}

bool SleepNotices::isAvailable() const {
  return core_->isAvailable();
}

SleepSubscription SleepNotices::subscribe(Handlers handlers, Deliver deliver) {
  return SleepSubscription(core_, core_->addSubscriber(std::move(handlers), std::move(deliver)));
}

}  // namespace velmoria::platform
