#include "VelmoriaMirrorHost/Displays/MirrorDisplayWatcher.h"

#include "VelmoriaPlatform/Capture/CaptureError.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

std::shared_ptr<MirrorDisplayWatcher> MirrorDisplayWatcher::create(Callback changed, Callback began,
                                                                   platform::XConnectionService& x) {
  std::shared_ptr<MirrorDisplayWatcher> watcher(
      new MirrorDisplayWatcher(std::move(changed), std::move(began)));
  try {
    // Each notice takes the watcher for the length of its call only.
    auto registration = platform::DisplayChangeWatcher::start(
        x,
        [weak = std::weak_ptr<MirrorDisplayWatcher>(watcher)](platform::DisplayChangeWatcher::Phase phase) {
          if (auto self = weak.lock()) reconfigured(0, phase, self.get());
        });
    std::lock_guard lock(watcher->mutex_);
    watcher->registration_ = std::move(registration);
    watcher->registered_ = true;
  } catch (const platform::CaptureError& error) {
    // Not registered: the watcher never calls back.
    platform::Logger("mirror.displays")
        .warning(std::string("display changes cannot be watched: ") + error.what());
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
  // Released here: from another thread it waits for the watching thread;
  // within a callback it ends the watching once that callback returns.
  registration.reset();
}

void MirrorDisplayWatcher::reconfigured(std::uint32_t /*display*/,
                                        platform::DisplayChangeWatcher::Phase phase, void* userData) {
  if (userData == nullptr) return;
  auto* watcher = static_cast<MirrorDisplayWatcher*>(userData);
  const Callback& callback =
      phase == platform::DisplayChangeWatcher::Phase::beginning ? watcher->began_ : watcher->changed_;
  if (callback) callback();
}

}  // namespace velmoria
