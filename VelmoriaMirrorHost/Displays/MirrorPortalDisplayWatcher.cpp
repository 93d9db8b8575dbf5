/*
 * Turns a portal screen's change notices into calls of one callback. The screen is handed a lambda
 * that holds the watcher weakly, so being subscribed does not keep the watcher alive. The flag and
 * token under the mutex tie creation, delivery and unregistering together.
 */
#include "VelmoriaMirrorHost/Displays/MirrorPortalDisplayWatcher.h"

#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"

namespace velmoria {

std::shared_ptr<MirrorPortalDisplayWatcher> MirrorPortalDisplayWatcher::create(
    std::shared_ptr<MirrorPortalScreen> screen, Callback changed) {
  // The shared_ptr has to exist before subscribing, because the lambda needs a weak_ptr to it. A
  // notice that arrives before registered_ is set below is dropped.
  auto watcher = std::shared_ptr<MirrorPortalDisplayWatcher>(
      new MirrorPortalDisplayWatcher(std::move(screen), std::move(changed)));
  std::weak_ptr<MirrorPortalDisplayWatcher> weak = watcher;
  const std::uint64_t token = watcher->screen_->addWatcher([weak] {
    auto self = weak.lock();
    if (!self) return;
    {
      // The lock ends before changed_ runs, so the callback may itself call registered() or
      // unregister() without deadlocking on mutex_.
      std::lock_guard lock(self->mutex_);
      if (!self->registered_) return;
    }
    if (self->changed_) self->changed_();
  });
  std::lock_guard lock(watcher->mutex_);
  watcher->token_ = token;
  watcher->registered_ = true;
  return watcher;
}

MirrorPortalDisplayWatcher::MirrorPortalDisplayWatcher(std::shared_ptr<MirrorPortalScreen> screen,
                                                       Callback changed)
    : screen_(std::move(screen)), changed_(std::move(changed)) {}

MirrorPortalDisplayWatcher::~MirrorPortalDisplayWatcher() {
  unregister();
}

bool MirrorPortalDisplayWatcher::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void MirrorPortalDisplayWatcher::unregister() {
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    // Makes a repeated call harmless, including the destructor's after an explicit one: the token
    // is removed once.
    if (!registered_) return;
    registered_ = false;
    token = token_;
  }
  screen_->removeWatcher(token);
}

MirrorHostDisplayWatch::Make MirrorPortalDisplayWatcher::watchers(
    std::shared_ptr<MirrorPortalScreen> screen) {
  return [screen = std::move(screen)](Callback changed,
                                      const Callback&) -> std::shared_ptr<MirrorHostDisplayWatch> {
    return create(screen, std::move(changed));
  };
}

}  // namespace velmoria
