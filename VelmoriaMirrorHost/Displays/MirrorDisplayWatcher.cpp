#include "VelmoriaMirrorHost/Displays/MirrorDisplayWatcher.h"

#include <thread>

#include "VelmoriaPlatform/Capture/CaptureError.h"

namespace velmoria {

std::shared_ptr<MirrorDisplayWatcher> MirrorDisplayWatcher::create(Callback changed, Callback began,
                                                                   std::string xDisplay) {
  std::shared_ptr<MirrorDisplayWatcher> watcher(
      new MirrorDisplayWatcher(std::move(changed), std::move(began)));
  void* userData = watcher.get();
  try {
    auto registration = platform::DisplayChangeWatcher::start(
        xDisplay,
        [userData](platform::DisplayChangeWatcher::Phase phase) { reconfigured(0, phase, userData); });
    std::lock_guard lock(watcher->mutex_);
    watcher->registration_ = std::move(registration);
    watcher->registered_ = true;
  } catch (const platform::CaptureError&) {
    // Not registered: the watcher never calls back.
  }
  return watcher;
}

MirrorDisplayWatcher::MirrorDisplayWatcher(Callback changed, Callback began)
    : changed_(std::move(changed)), began_(std::move(began)) {}

MirrorDisplayWatcher::~MirrorDisplayWatcher() {
  unregister();
}

bool MirrorDisplayWatcher::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void MirrorDisplayWatcher::unregister() {
  std::unique_ptr<platform::DisplayChangeWatcher> registration;
  {
    std::lock_guard lock(mutex_);
    if (!registered_) return;
    registered_ = false;
    registration = std::move(registration_);
  }
  if (registration && registration->isCurrent()) {
    // Inside one of its own callbacks: the watching thread cannot wait for
    // itself, so another thread ends it once this callback has returned.
    std::thread([registration = std::move(registration)]() mutable { registration.reset(); }).detach();
  }
}

void MirrorDisplayWatcher::reconfigured(std::uint32_t /*display*/,
                                        platform::DisplayChangeWatcher::Phase phase, void* userData) {
  if (userData == nullptr) return;
  auto* watcher = static_cast<MirrorDisplayWatcher*>(userData);
  // A copy: the callback may release the watcher, and with it the original.
  const Callback callback =
      phase == platform::DisplayChangeWatcher::Phase::beginning ? watcher->began_ : watcher->changed_;
  if (callback) callback();
}

}  // namespace velmoria
